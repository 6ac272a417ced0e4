/*
 * Builds the trace window and ties its controls to a trace session. Control runs from the Start
 * button and the timers into the session, which reports back through three hooks: one refreshes
 * the rows, one sets the status line, one rewrites the target field. Refresh hands the engine's
 * rows to the list, whose graph column is painted here and whose other cells are left to the base
 * view. The session has to exist before the checkbox is restored or a trace is started, since both
 * paths use it.
 */
#include "dialogs/TraceRouteDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "ui/Clipboard.h"
#include "ui/Colors.h"
#include "ui/ControlIds.h"
#include "ui/GameIconProvider.h"
#include "ui/WindowTranslator.h"
#include "ui/controls/PingGraphCtrl.h"
#include "ui/list/HeadedColumns.h"
#include "views/WidgetPlacement.h"

namespace {

constexpr int kDifferentRouteTextId = 11450;
constexpr int kTimeoutTextId = 11452;
constexpr int kCopyStringId = 61273;
constexpr const char* kPlacementValue = "TraceDlgPlacement";
constexpr const char* kShowDiffRouteValue = "TraceRoute_ShowDiffRoute";
constexpr int kMinimumSize = 250;

// Passes the length along, so a text with a zero byte inside is not cut short there.
QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// A legend's colour: a small filled box with a frame, plain in any palette.
QLabel* Swatch(QWidget* parent, const QColor& color) {
    auto* swatch = new QLabel(parent);
    swatch->setFixedSize(16, 12);
    swatch->setFrameShape(QFrame::Box);
    // Without this the label would not paint its own Window colour and the box would show the
    // parent's background.
    swatch->setAutoFillBackground(true);
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, color);
    swatch->setPalette(palette);
    return swatch;
}

}  // namespace

CTraceHopList::CTraceHopList(QWidget* parent, std::unique_ptr<CTraceHopRows> rows)
    : CColorListView(parent, std::move(rows)) {}

void CTraceHopList::DrawCellText(QPainter& painter, int item, int cell, const QRect& rect, int alignment,
                                 ColorRef defaultTextColor, ColorRef cellTextColor, int percent, ColorRef bk) const {
    if (cell != trace::kColGraph) {
        CColorListView::DrawCellText(painter, item, cell, rect, alignment, defaultTextColor, cellTextColor, percent,
                                     bk);
        return;
    }
    // The constructor accepts only a CTraceHopRows, so this downcast holds.
    const TraceRow* row = static_cast<const CTraceHopRows&>(Members()).RowAt(item);
    // Without history there is nothing to plot, and a loop row leaves its graph cell empty.
    if (!row || !row->hop.history || row->hop.loop) return;
    // The list insets a cell's text by 2 pixels left and right; the graph
    // sits 1 pixel inside the whole cell.
    const QRect graph = rect.adjusted(-1, 1, 1, -1);
    const CTraceHopHistory& history = *row->hop.history;
    PaintPingGraph(painter, graph, ToQColor(bk), history.Samples(), history.Count(), history.Total());
}

CTraceRouteDlg::CTraceRouteDlg(Services services, const std::string& target, QWidget* parent)
    : QDialog(parent),
      services_(std::move(services)),
      target_(new QLineEdit(this)),
      start_(new QPushButton(this)),
      list_(new CTraceHopList(this, std::make_unique<CTraceHopRows>(services_.locations))),
      showDiffRoute_(new QCheckBox(this)),
      status_(new QLabel(this)) {
    // The window deletes itself when closed, so it must be created with new, and a pointer kept
    // elsewhere dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    // The hooks capture a plain this. That holds because session_, a member, is destroyed before
    // the QDialog base deletes the child controls that the hooks write to.
    session_ = std::make_unique<TraceSession>(
        TraceSession::Services{services_.loop, services_.clock, services_.lookup, services_.transport},
        TraceSession::Hooks{[this] { Refresh(); }, [this](const std::string& line) { status_->setText(Text(line)); },
                            [this](const std::string& text) { target_->setText(Text(text)); }});

    SetControlId(this, kDialogId, QStringLiteral("!QVOX Trace Route"));
    SetControlId(target_, kTargetId);
    SetControlId(start_, kStartId, QStringLiteral("!Start"));
    SetControlId(list_, kListId);
    SetControlId(showDiffRoute_, kShowDiffRouteId, QStringLiteral("!Show multiple routes"));
    start_->setDefault(true);
    // Status lines can carry a host name as typed or an error text; as plain text, markup
    // characters in them are shown and not interpreted.
    status_->setTextFormat(Qt::PlainText);

    // The hop number's column is narrower than a header's usual minimum.
    list_->header()->setMinimumSectionSize(0);
    for (int column = 0; column < trace::kColumns; ++column)
        SetHeadedColumnWidth(list_->header(), column, CTraceHopRows::kColumns[column].width);
    list_->Members().SetItemLines(1, kRowHeight);
    list_->SetSingleSelection(true);
    list_->SetShowSelectionAlways(true);
    list_->SetPictureProvider(CGameIconProvider::ListPictures());
    list_->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* different = new QLabel(this);
    SetControlId(different, kDifferentRouteTextId, QStringLiteral("!Different Route"));
    auto* timeout = new QLabel(this);
    SetControlId(timeout, kTimeoutTextId, QStringLiteral("!Timeout"));
    auto* legend = new QHBoxLayout;
    legend->addWidget(Swatch(this, Qt::black));
    legend->addWidget(different);
    legend->addSpacing(12);
    legend->addWidget(Swatch(this, Qt::red));
    legend->addWidget(timeout);
    legend->addSpacing(12);
    legend->addWidget(status_, 1);
    legend->addWidget(showDiffRoute_);

    auto* layout = new QGridLayout(this);
    layout->addWidget(target_, 0, 0);
    layout->addWidget(start_, 0, 1);
    layout->addWidget(list_, 1, 0, 1, 2);
    layout->addLayout(legend, 2, 0, 1, 2);
    layout->setRowStretch(1, 1);
    layout->setColumnStretch(0, 1);
    TranslateDialog(this, kDialogId);

    if (services_.timer1000) services_.timer1000->Connect(this, "CTraceRouteDlg::OnInitDialog");
    if (services_.timer100) services_.timer100->Connect(this, "CTraceRouteDlg::OnInitDialog");
    connect(start_, &QPushButton::clicked, this, &CTraceRouteDlg::StartTrace);
    connect(showDiffRoute_, &QCheckBox::toggled, this, &CTraceRouteDlg::OnShowDiffRoute);
    connect(list_, &QWidget::customContextMenuRequested, this, &CTraceRouteDlg::ShowListMenu);

    // The toggled signal is already connected and a new checkbox is unchecked. A stored 1, or no
    // stored value, therefore runs OnShowDiffRoute at once, which writes the value back and
    // refreshes an engine that has no trace yet; a stored 0 changes nothing and emits nothing.
    showDiffRoute_->setChecked(CRegistrySettings::ReadDword("View", kShowDiffRouteValue, 1) != 0);
    target_->setText(Text(target));
    Place();
    // StartTrace reads the edit field and not this parameter, so the text has to be set before. A
    // target of blanks passes this test but is trimmed to nothing, and the session then only
    // resets.
    if (!target.empty()) StartTrace();
}

CTraceRouteDlg::~CTraceRouteDlg() {
    // No timer reaches the half-destroyed window.
    DisconnectAll();
}

void CTraceRouteDlg::Place() {
    // The default geometry is set first, and a stored placement may replace it at the end.
    resize(kWidth, kHeight);
    QRect around;
    if (services_.mainWindow)
        around = services_.mainWindow->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        around = screen->availableGeometry();
    const QPoint centre = around.center();
    // Half the default size is taken off the centre, and negative results become 0. A main window
    // centred at 960, 540 gives 960 - 438 = 522 and 540 - 300 = 240; one centred at 300, 200 would
    // give -138 and -100, so both become 0.
    move(std::max(centre.x() - kWidth / 2, 0), std::max(centre.y() - kHeight / 2, 0));
    if (!frame::RestoreWidgetPlacement(*this, kPlacementValue, kMinimumSize)) show();
}

void CTraceRouteDlg::OnEvent(int sourceId, intptr_t, intptr_t) {
    // Both timers arrive here and are told apart by their ids; a null timer is skipped. The 100 ms
    // timer drives the engine's Tick, while the 1 s timer has an effect only in the random loop.
    if (services_.timer100 && sourceId == services_.timer100->GetId())
        session_->OnTimer100();
    else if (services_.timer1000 && sourceId == services_.timer1000->GetId())
        session_->OnTimer1000();
}

void CTraceRouteDlg::StartTrace() {
    // Cleared before the start, because Start may report a failure or the chosen transport before
    // it returns, and clearing later would wipe that line.
    status_->clear();
    session_->Start(target_->text().trimmed().toStdString());
    target_->setFocus();
    // Selected last, since Start can replace the field's text through the targetText hook. The
    // next text typed then overwrites the old target.
    target_->selectAll();
}

void CTraceRouteDlg::Refresh() {
    // The checkbox is read on each call, so the rows follow its state at that moment.
    list_->Rows().SetRows(session_->Engine().Rows(showDiffRoute_->isChecked()));
    // Not the ping's column: it may say that the route loops.
    list_->FitCountColumns({trace::kColNumber, trace::kColMean, trace::kColDiff, trace::kColIp});
}

void CTraceRouteDlg::OnShowDiffRoute() {
    CRegistrySettings::WriteDword("View", kShowDiffRouteValue, showDiffRoute_->isChecked() ? 1 : 0);
    session_->Engine().Refresh(true);
}

std::unique_ptr<QMenu> CTraceRouteDlg::MakeCopyMenu() {
    // Owned by the caller alone, so it may outlive the window.
    auto menu = std::make_unique<QMenu>();
    QMenu* copy = menu->addMenu(Text(CStringEx::LoadTranslated(kCopyStringId)));
    std::vector<int> selected;
    list_->GetSelectedItems(selected);
    // Copying works on exactly one row. With none or several selected, row is -1 and the column
    // entries are listed but disabled.
    const int row = selected.size() == 1 ? list_->currentIndex().row() : -1;
    for (int column = 0; column < trace::kColumns; ++column) {
        QAction* action = copy->addAction(Text(CTraceHopRows::ColumnTitle(column)));
        action->setEnabled(row >= 0);
        // Row and column are captured by value, but the text is read only when the entry is
        // chosen: after a refresh the copy holds the current text, or an empty one if the row is
        // gone. With this as context, the connection ends when the window is destroyed.
        connect(action, &QAction::triggered, this, [this, row, column] {
            const std::string text = list_->Members().GetItemText(row, column);
            CopyToClipboard(text.data(), text.size());
        });
    }
    return menu;
}

void CTraceRouteDlg::ShowListMenu(const QPoint& pos) {
    const std::unique_ptr<QMenu> menu = MakeCopyMenu();
    // Emitted before exec, which blocks until the menu closes. The pointer is valid only until
    // this method returns, so a receiver must not keep it.
    emit menuShown(menu.get());
    // A scroll area reports the position in its viewport's coordinates, so the viewport does the
    // mapping. Timers and refreshes go on while exec runs its own event loop.
    menu->exec(list_->viewport()->mapToGlobal(pos));
}

void CTraceRouteDlg::done(int result) {
    // Saved first, while the window is still open: QDialog::done hides it and, with
    // WA_DeleteOnClose, has it deleted.
    frame::SaveWidgetPlacement(*this, kPlacementValue);
    QDialog::done(result);
}
