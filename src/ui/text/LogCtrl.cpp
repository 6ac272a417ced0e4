/*
 * Keeps coloured text in its own line buffer and tells the inherited view which part of it
 * changed. An append writes into the buffer and lowers unmeasured_ to the first line it touched,
 * and Remeasure later hands that line to the view, so many appends without redraw cost one
 * measuring pass. The follow state has no flag of its own: it is read from the cursor position,
 * which is why input handlers, commands and text changes end in UpdateButton. Init must run first,
 * as it creates the first line, the font and the button.
 */
#include "ui/text/LogCtrl.h"

#include <QContextMenuEvent>
#include <QFontInfo>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "ui/ControlIds.h"
#include "ui/HighDpi.h"
#include "ui/QtTexts.h"
#include "ui/WindowTranslator.h"

namespace {

constexpr int kButtonSize = 16;
constexpr int kDefaultHeight = 13;
constexpr int kMaxHeight = 200;
constexpr size_t kMaxFaceBytes = 31;

// Cut to at most max bytes without splitting a UTF-8 sequence.
std::string CutFace(std::string face) {
    // face[31] exists once this test is passed, so the loop below may look at the first byte cut
    // off. If a two-byte character fills bytes 30 and 31, byte 31 is a continuation byte, end
    // steps back to 30 and the whole character goes.
    if (face.size() <= kMaxFaceBytes) return face;
    size_t end = kMaxFaceBytes;
    while (end > 0 && (uint8_t(face[end]) & 0xC0) == 0x80) --end;
    face.resize(end);
    return face;
}

// The button's picture: an arrow down onto a bar, "to the end".
QIcon FollowIcon() {
    // The pixmap has 32 by 32 real pixels at ratio 2, so the drawing below uses coordinates from 0
    // to 16 and stays sharp on dense screens.
    QPixmap pixmap(QSize(kButtonSize, kButtonSize) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x30, 0x30, 0x30));
    const QPointF arrow[] = {{6.5, 2.5}, {9.5, 2.5}, {9.5, 7}, {12, 7}, {8, 11}, {4, 7}, {6.5, 7}};
    painter.drawPolygon(arrow, int(std::size(arrow)));
    painter.drawRect(QRectF(3.5, 12, 9, 1.5));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

// An entry with a null text is a separator; its id is not used.
struct MenuItem {
    int id;
    const char* text;
};
constexpr MenuItem kMenuItems[] = {
    {textcmd::kFind, "!&Find...\tCtrl+F"},   {textcmd::kFindNext, "!Find &Next\tF3"},
    {textcmd::kFindPrevious, "!Find &Previous\tShift+F3"}, {0, nullptr},
    {textcmd::kCopy, "!&Copy\tCtrl+C"},      {textcmd::kSelectAll, "!Select A&ll\tCtrl+A"},
    {0, nullptr},                            {CLogCtrl::kFontCommand, "!Font..."},
};

}  // namespace

CLogCtrl::CLogCtrl(QWidget* parent) : CCrystalTextWnd(parent) {}

CLogCtrl::~CLogCtrl() {
    // The window outlives the buffer by a moment: it must not look at it.
    State().AttachBuffer(nullptr);
    buffer_.RemoveAllLines();
}

QFont CLogCtrl::DefaultLogFont() {
    QFont font(QStringLiteral("Courier"));
    font.setPixelSize(kDefaultHeight);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

QFont CLogCtrl::ReadStoredFont() {
    QFont font = DefaultLogFont();
    StringList items;
    CStringArrayEx::ParseCommandLine(items, CRegistrySettings::ReadString(kFontSection, kFontValue), true);
    // An absent or malformed setting ends here with the built-in font.
    if (items.size() != 2) return font;
    font.setFamily(QString::fromStdString(CutFace(items[0])));
    // The sign is dropped, so "-13" and "13" both give 13 pixels. Text that is no number reads as
    // 0 and, like a height above 200, falls back to 13.
    const int height = std::abs(std::atoi(items[1].c_str()));
    font.setPixelSize(height == 0 || height > kMaxHeight ? kDefaultHeight : height);
    return font;
}

bool CLogCtrl::StoreFont(const QFont& font) {
    // A font sized in points reports a pixel size of -1; QFontInfo then supplies the pixels it
    // really gets on screen.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    const StringList items{CutFace(font.family().toStdString()), std::to_string(-pixels)};
    return CRegistrySettings::WriteString(kFontSection, kFontValue, CStringArrayEx::JoinCommandLine(items, true));
}

void CLogCtrl::Init(bool autoScrollButton) {
    buffer_.RemoveAllLines();
    buffer_.InitEmpty();
    if (autoScrollButton && !button_) {
        button_ = new QToolButton(this);
        button_->setCheckable(true);
        // The button never takes the keyboard focus by itself, and the click handler gives it to
        // the log, so keys go on scrolling the text.
        button_->setFocusPolicy(Qt::NoFocus);
        button_->setFixedSize(kButtonSize, kButtonSize);
        button_->setIconSize(QSize(kButtonSize - 4, kButtonSize - 4));
        button_->setIcon(FollowIcon());
        // The clicked signal comes from a click and not from setChecked, so UpdateButton can
        // change the mark without starting a scroll.
        connect(button_, &QToolButton::clicked, this, [this](bool checked) {
            SetAutoScroll(checked);
            Refresh(false);
            setFocus(Qt::OtherFocusReason);
        });
        PlaceButton();
        button_->show();
    }
    // A stored font the view refuses is replaced by the built-in one.
    if (!SetTextFont(ReadStoredFont())) SetTextFont(DefaultLogFont());
    AttachBuffer(nullptr);
    UpdateView(TextViewState::kUpdateReset, 0);
    UpdateButton();
}

void CLogCtrl::AppendText(std::string_view text, ColorRef textColor, ColorRef bkColor, bool redraw,
                          uint32_t lineData, const std::vector<TextColorRange>& ranges) {
    if (buffer_.GetLineCount() == 0) buffer_.InitEmpty();
    const int last = buffer_.GetLineCount() - 1;
    const int end = buffer_.InsertText({buffer_.GetLineLength(last), last}, text).y;
    // Range offsets count from the start of the line, including text that earlier appends left
    // there.
    if (end == last + 1) buffer_.SetLineColorRanges(last, ranges);
    for (int line = last; line < end; ++line) {
        buffer_.SetLineColors(line, textColor, bkColor);
        buffer_.SetLineData(line, lineData);
    }
    // Taking the minimum keeps the earliest changed line over several appends without redraw.
    unmeasured_ = std::min(unmeasured_, last);
    if (!redraw) return;
    Remeasure();
    UpdateButton();
}

// When nothing is pending, unmeasured_ is INT_MAX and the line count is passed instead, a start
// behind the last line. The reset to INT_MAX must follow the update, or the pending start would be
// lost.
void CLogCtrl::Remeasure() {
    UpdateView(TextViewState::kUpdateHorzScrollBar | TextViewState::kUpdateVertScrollBar,
               std::min(unmeasured_, buffer_.GetLineCount()));
    unmeasured_ = INT_MAX;
}

void CLogCtrl::Clear(bool redraw) {
    const int count = buffer_.GetLineCount();
    if (count == 0 || (count == 1 && buffer_.GetLineLength(0) == 0)) return;
    buffer_.DeleteText({0, 0}, {buffer_.GetLineLength(count - 1), count - 1});
    // DeleteText keeps the attributes of the first line, so its colours have to be put back to the
    // defaults here.
    buffer_.SetLineColors(0, kDefaultColor, kDefaultColor);
    if (!redraw) {
        // The view still holds positions in the old text.
        unmeasured_ = 0;
        Remeasure();
        return;
    }
    UpdateView(TextViewState::kUpdateReset, 0);
    UpdateButton();
}

void CLogCtrl::RemoveFirstLines(int count) {
    // The last line is kept because the next append continues it. The count is clamped here as
    // well as in the buffer, since the view state must be shifted by the number of lines really
    // removed.
    count = std::min(count, buffer_.GetLineCount() - 1);
    if (count <= 0) return;
    buffer_.RemoveFirstLines(count);
    State().FirstLinesRemoved(count);
    // The pending start moves with its text: 120 becomes 20 after 100 lines go, and 40 becomes 0
    // because that line itself is gone. INT_MAX means nothing is pending and must stay as it is.
    if (unmeasured_ != INT_MAX) unmeasured_ = std::max(unmeasured_ - count, 0);
    UpdateView(TextViewState::kUpdateHorzScrollBar | TextViewState::kUpdateVertScrollBar, buffer_.GetLineCount());
    viewport()->update();
    UpdateButton();
}

// An empty buffer counts as being at the end, and so does a cursor left below the last line after
// text was removed.
bool CLogCtrl::IsCursorAtEnd() const {
    const int last = buffer_.GetLineCount() - 1;
    const TextPos cursor = GetCursorPosition();
    return last < 0 || cursor.y > last || (cursor.y == last && cursor.x >= buffer_.GetLineLength(last));
}

void CLogCtrl::SetAutoScroll(bool on) {
    const int last = std::max(buffer_.GetLineCount() - 1, 0);
    if (on) {
        const int visible = viewport()->height() / std::max(GetLineHeight(), 1) - 1;
        if (last >= visible) ScrollToTopLine(last - visible);
        SetCursorPosition({last < buffer_.GetLineCount() ? buffer_.GetLineLength(last) : 0, last});
    } else if (IsCursorAtEnd()) {
        // Leaving the end by one character is enough to stop following. If the last line is empty,
        // as after text ending in a break, the cursor goes to the start of the line above. A
        // single empty line offers no step back, so the button shows checked again.
        const TextPos cursor = State().Clamp(GetCursorPosition());
        if (cursor.x > 0)
            SetCursorPosition({State().PrevCharOffset(cursor.y, cursor.x), cursor.y});
        else if (cursor.y > 0)
            SetCursorPosition({0, cursor.y - 1});
    }
    UpdateButton();
}

void CLogCtrl::Refresh(bool scrollToEnd) {
    if (scrollToEnd) SetAutoScroll(true);
    Remeasure();
    UpdateButton();
}

void CLogCtrl::UpdateButton() {
    if (button_) button_->setChecked(IsCursorAtEnd());
}

void CLogCtrl::PlaceButton() {
    if (!button_) return;
    const QRect inside = contentsRect();
    // QRect::right() is the last pixel inside, hence the + 1: in a width of 300 starting at 0 the
    // button stands at 284 and ends flush with the edge.
    button_->move(inside.right() + 1 - kButtonSize, inside.bottom() + 1 - kButtonSize);
    button_->raise();
}

void CLogCtrl::resizeEvent(QResizeEvent* event) {
    CCrystalTextWnd::resizeEvent(event);
    PlaceButton();
}

bool CLogCtrl::event(QEvent* event) {
    const bool handled = CCrystalTextWnd::event(event);
    // The scroll bars are laid out again on these: the button stays on top.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::Show)
        PlaceButton();
    return handled;
}

void CLogCtrl::keyPressEvent(QKeyEvent* event) {
    // The base class moves the cursor first; only then can the button show the new state.
    CCrystalTextWnd::keyPressEvent(event);
    UpdateButton();
}

void CLogCtrl::mouseReleaseEvent(QMouseEvent* event) {
    CCrystalTextWnd::mouseReleaseEvent(event);
    UpdateButton();
}

bool CLogCtrl::UpdateCommand(int id, CommandState& state) {
    if (id == kFontCommand) return true;
    return CCrystalTextWnd::UpdateCommand(id, state);
}

void CLogCtrl::RunCommand(int id) {
    if (id == kFontCommand)
        OnFont();
    else
        CCrystalTextWnd::RunCommand(id);
    // Keys reach the commands through here: a move may leave or reach the end.
    UpdateButton();
}

void CLogCtrl::OnFont() {
    const std::optional<QFont> chosen = ChooseFont(this, GetTextFont(), true);
    // Only a font that the view accepted is stored, and a dialog without a choice changes nothing.
    if (!chosen || !SetTextFont(*chosen)) return;
    StoreFont(*chosen);
}

// The menu is a child of the log, so it goes with the log at the latest if the caller does not
// delete it sooner.
QMenu* CLogCtrl::CreateContextMenu() {
    auto* menu = new QMenu(this);
    SetControlId(menu, kContextMenuId);
    for (const MenuItem& item : kMenuItems) {
        if (!item.text) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString());
        SetControlId(action, item.id, QString::fromUtf8(item.text));
        CommandState state;
        // This state is the one at the moment the menu is built; it may be outdated by the time an
        // item is chosen.
        action->setEnabled(UpdateCommand(item.id, state) && state.enabled);
        // The log serves its menu itself; the rule is asked again first.
        connect(action, &QAction::triggered, this, [this, id = item.id] {
            CommandState now;
            if (UpdateCommand(id, now) && now.enabled) RunCommand(id);
        });
    }
    TranslateMenu(menu);
    return menu;
}

void CLogCtrl::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    QMenu* menu = CreateContextMenu();
    // popup returns at once while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
