/*
 * Shows a splitter layout as boxes and lets the user change it through popup menus. The preview
 * and the dialog work on the same ViewManagerEdit: the preview draws it and applies the chosen
 * command, then emits LayoutChanged, and the dialog decides from the edit whether OK is available.
 * Painting and clicking both pass the current client area to the edit, so a resize needs no stored
 * box positions to be updated.
 */
#include "dialogs/ViewManagerDlg.h"

#include <QDialogButtonBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Colors.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"

namespace {
constexpr int kDialogId = 1303;
constexpr int kPreviewId = 11395;
constexpr int kResetId = 2334;
constexpr int kOkId = 1;
constexpr int kCancelId = 2;

QRect ToQRect(const PreviewRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
}  // namespace

CViewManagerWnd::CViewManagerWnd(ViewManagerEdit& edit, QWidget* parent) : QWidget(parent), edit_(edit) {
    // Without tracking, Qt sends move events only while a button is held, and the hover highlight
    // would not follow the pointer.
    setMouseTracking(true);
    SetControlId(this, kPreviewId);
    // 248 x 200 dialog units.
    setMinimumSize(372, 325);
}

QColor CViewManagerWnd::HoverColor(const QPalette& palette) {
    const QColor desktop = SystemQColor(SystemColor::Background, palette);
    // Lightness runs from 0 to 255. On a base of 255, a desktop colour of 230 differs by just 25,
    // so the highlight colour is used; one of 100 differs by 155 and is taken itself.
    const int contrast = std::abs(desktop.lightness() - palette.color(QPalette::Base).lightness());
    return contrast >= 40 ? desktop : palette.color(QPalette::Highlight);
}

void CViewManagerWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Base));
    std::vector<PreviewRect> frames;
    std::vector<ViewManagerEdit::Box> boxes;
    edit_.Geometry(Client(), frames, boxes);
    p.setPen(pal.color(QPalette::Text));
    // A frame's right and bottom lines lie inside it, as the boxes expect.
    for (const PreviewRect& frame : frames) p.drawRect(ToQRect(frame).adjusted(0, 0, -1, -1));
    for (const ViewManagerEdit::Box& box : boxes) {
        const QRect area = ToQRect(box.rect);
        // pointer_ is empty while the mouse is outside, so no box is filled then. The fill comes
        // before the label, which it would otherwise cover.
        if (pointer_ && box.rect.Contains(pointer_->x(), pointer_->y()))
            p.fillRect(area, HoverColor(pal));
        p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine,
                   QString::fromStdString(ViewManagerEdit::Label(*box.leaf)));
    }
}

void CViewManagerWnd::mouseMoveEvent(QMouseEvent* event) {
    pointer_ = event->position().toPoint();
    update();
}

void CViewManagerWnd::leaveEvent(QEvent*) {
    // Otherwise the box last hovered would stay highlighted after the mouse has left.
    pointer_.reset();
    update();
}

void CViewManagerWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    pointer_ = at;
    const CSplitterPane* leaf = edit_.LeafAt(Client(), at.x(), at.y());
    if (!leaf) return;
    QMenu menu(this);
    for (const ViewManagerEdit::MenuItem& item : edit_.Menu(*leaf)) {
        // Command 0 marks a separator, so no entry that can be chosen carries it, and 0 is free to
        // mean that nothing was chosen.
        if (item.command == 0) {
            menu.addSeparator();
            continue;
        }
        menu.addAction(QString::fromStdString(item.text))->setData(item.command);
    }
    const QPoint globalPos = mapToGlobal(at);
    int command = 0;
    // When set, menuRunner_ takes the place of exec: it gets the filled menu and the position, and
    // its result is used as the command.
    if (menuRunner_)
        command = menuRunner_(menu, globalPos);
    else if (const QAction* chosen = menu.exec(globalPos))
        command = chosen->data().toInt();
    // A dismissed menu leaves command at 0, and Apply still gets it; the repaint and LayoutChanged
    // follow either way.
    edit_.Apply(*leaf, command);
    update();
    emit LayoutChanged();
}

CViewManagerDlg::CViewManagerDlg(const CSplitterLayout& current, const CSplitterLayout& defaults, QWidget* parent)
    : QDialog(parent), edit_(current, defaults), preview_(new CViewManagerWnd(edit_, this)) {
    SetControlId(this, kDialogId, QStringLiteral("!View Manager"));
    auto* buttons = new QDialogButtonBox(this);
    reset_ = buttons->addButton(QStringLiteral("!Reset"), QDialogButtonBox::ResetRole);
    SetControlId(reset_, kResetId, QStringLiteral("!Reset"));
    SetControlId(buttons->addButton(QDialogButtonBox::Cancel), kCancelId, QStringLiteral("Cancel"));
    ok_ = buttons->addButton(QDialogButtonBox::Ok);
    SetControlId(ok_, kOkId, QStringLiteral("OK"));
    ok_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A button with the reset role triggers neither accepted nor rejected, so it needs its own
    // connection and leaves the dialog open.
    connect(reset_, &QPushButton::clicked, this, &CViewManagerDlg::OnReset);
    connect(preview_, &CViewManagerWnd::LayoutChanged, this, &CViewManagerDlg::UpdateOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(preview_, 1);
    layout->addWidget(buttons);
    TranslateDialog(this, kDialogId);
    UpdateOk();
}

void CViewManagerDlg::OnReset() {
    edit_.Reset();
    // The reset goes straight to the edit and not through the preview, so no LayoutChanged
    // follows; the repaint and the OK button have to be seen to here.
    preview_->update();
    UpdateOk();
}

// Has to run after each change to edit_, or the button would reflect an earlier layout.
void CViewManagerDlg::UpdateOk() { ok_->setEnabled(edit_.CanAccept()); }
