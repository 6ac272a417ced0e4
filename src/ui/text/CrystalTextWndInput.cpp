// The text window's commands, keys, mouse, copying and dragging out.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <algorithm>

#include "foundation/text/StringEx.h"
#include "foundation/text/TextConvert.h"
#include "ui/Clipboard.h"
#include "ui/text/CrystalTextWnd.h"
#include "ui/text/FindTextDlg.h"
#include "ui/QtUserInterface.h"
#include "ui/text/TextFind.h"

namespace {

// Turns commands, keys and mouse events into calls on state_, which holds the caret, selection and
// scroll position, and repaints what those calls changed. InitCommands must run first: it fills
// the command and key tables and sets up the selection timer. Changes to state_ go through Apply,
// except the end of a mouse selection. A left press either starts a selection, fed by mouse moves
// and timer ticks, or waits in dragPending_ until a move turns it into a drag or a release into a
// plain click.
constexpr int kMouseTimerMs = 100;
constexpr unsigned kCannotFindString = 8606;

// The margin's cursor: an arrow pointing up and to the right, the
// mirror image of the standard one, so a click there reads as "this line".
const QCursor& MarginCursor() {
    // Built on the first call and then kept, because a QPixmap may only be made once the
    // application object exists.
    static const QCursor cursor = [] {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF arrow[] = {{20.5, 1.5},  {20.5, 18.5}, {16.5, 14.5}, {13.5, 21.5}, {10.5, 20},
                                 {13.5, 13},   {8, 13}};
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::black);
        painter.drawPolygon(arrow, int(std::size(arrow)));
        // The painter has to let go of the pixmap before the cursor is made from it.
        painter.end();
        // The hot spot (20, 1) is the arrow's tip, the first point of the polygon; without it Qt
        // would take the pixmap's centre.
        return QCursor(pixmap, 20, 1);
    }();
    return cursor;
}

}  // namespace

void CCrystalTextWnd::InitCommands() {
    using namespace textcmd;
    // Without tracking, moves arrive only while a button is down, and the cursor shape would not
    // follow a free mouse.
    viewport()->setMouseTracking(true);
    mouseTimer_.setParent(this);
    mouseTimer_.setObjectName(QStringLiteral("selectionTimer"));
    mouseTimer_.setInterval(kMouseTimerMs);
    connect(&mouseTimer_, &QTimer::timeout, this, [this] { OnMouseTimer(); });

    auto keys = new CKeyTable(this);
    using Move = void (TextViewState::*)(bool);
    // One caret movement: id is the command that only moves, and id + 1 is its selecting twin, so
    // the ids in textcmd must leave that next number free.
    struct MoveEntry {
        int id;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Move move;
    };
    const MoveEntry moves[] = {
        {kLeft, Qt::Key_Left, {}, &TextViewState::MoveLeft},
        {kRight, Qt::Key_Right, {}, &TextViewState::MoveRight},
        {kWordLeft, Qt::Key_Left, Qt::ControlModifier, &TextViewState::MoveWordLeft},
        {kWordRight, Qt::Key_Right, Qt::ControlModifier, &TextViewState::MoveWordRight},
        {kUp, Qt::Key_Up, {}, &TextViewState::MoveUp},
        {kDown, Qt::Key_Down, {}, &TextViewState::MoveDown},
        {kPageUp, Qt::Key_PageUp, {}, &TextViewState::MovePageUp},
        {kPageDown, Qt::Key_PageDown, {}, &TextViewState::MovePageDown},
        {kEnd, Qt::Key_End, {}, &TextViewState::MoveEnd},
        {kHome, Qt::Key_Home, {}, &TextViewState::MoveHome},
        {kTextBegin, Qt::Key_Home, Qt::ControlModifier, &TextViewState::MoveTextBegin},
        {kTextEnd, Qt::Key_End, Qt::ControlModifier, &TextViewState::MoveTextEnd},
    };
    for (const MoveEntry& m : moves) {
        // Each entry gives two commands. kWordLeft runs MoveWordLeft(false) on Ctrl+Left, and
        // kWordLeft + 1 runs MoveWordLeft(true) on Ctrl+Shift+Left.
        for (const bool select : {false, true}) {
            const int id = m.id + (select ? 1 : 0);
            // The member pointer and select are captured by value, since the table and the loop
            // variables are gone when the command runs.
            commands_.Add(id, [this, move = m.move, select] { Apply([&] { (state_.*move)(select); }); });
            keys->Add(QKeySequence(QKeyCombination(m.modifiers | (select ? Qt::ShiftModifier : Qt::NoModifier), m.key)),
                      id);
        }
    }
    commands_.Add(kScrollUp, [this] { Apply([&] { state_.ScrollUpLine(); }); });
    commands_.Add(kScrollDown, [this] { Apply([&] { state_.ScrollDownLine(); }); });
    keys->Add(QKeySequence(Qt::CTRL | Qt::Key_Up), kScrollUp);
    keys->Add(QKeySequence(Qt::CTRL | Qt::Key_Down), kScrollDown);

    // Bookmarks change margins of lines anywhere: they repaint the window.
    auto bookmark = [this](auto change) {
        // change is copied into the returned function, which outlives this call. Apply alone would
        // repaint only the dirty lines and the caret's lines.
        return [this, change] {
            Apply([&] { change(); });
            viewport()->update();
        };
    };
    // The ids of both groups must be ten consecutive numbers, as n is added to the first: Ctrl+3
    // toggles bookmark 3 and Alt+3 goes to it.
    for (int n = 0; n <= 9; ++n) {
        const auto digit = Qt::Key(Qt::Key_0 + n);
        commands_.Add(kToggleNumbered0 + n, bookmark([this, n] { state_.ToggleNumberedBookmark(n); }));
        commands_.Add(kGoToNumbered0 + n, bookmark([this, n] { state_.GoToNumberedBookmark(n); }));
        keys->Add(QKeySequence(Qt::CTRL | digit), kToggleNumbered0 + n);
        keys->Add(QKeySequence(Qt::ALT | digit), kGoToNumbered0 + n);
    }
    commands_.Add(kClearNumbered, bookmark([this] { state_.ClearNumberedBookmarks(); }));
    // Asks state_ at the time of the call, so the answer follows bookmarks set or cleared later.
    const auto hasBookmarks = [this] { return state_.HasBookmarks(); };
    commands_.Add(kToggleBookmark, bookmark([this] { state_.ToggleBookmark(); }));
    commands_.Add(kNextBookmark, bookmark([this] { state_.NextBookmark(); }), hasBookmarks);
    commands_.Add(kPrevBookmark, bookmark([this] { state_.PrevBookmark(); }), hasBookmarks);
    commands_.Add(kClearBookmarks, bookmark([this] { state_.ClearBookmarks(); }), hasBookmarks);
    keys->Add(QKeySequence(Qt::CTRL | Qt::Key_F2), kToggleBookmark);
    keys->Add(QKeySequence(Qt::Key_F2), kNextBookmark);
    keys->Add(QKeySequence(Qt::SHIFT | Qt::Key_F2), kPrevBookmark);
    keys->Add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F2), kClearBookmarks);

    commands_.Add(kCopy, [this] { CopySelection(); }, [this] { return !state_.SelectionEmpty(); });
    commands_.Add(kSelectAll, [this] { SelectAll(); });
    keys->Add(QKeySequence(Qt::CTRL | Qt::Key_C), kCopy);
    keys->Add(QKeySequence(Qt::CTRL | Qt::Key_Insert), kCopy);
    keys->Add(QKeySequence(Qt::CTRL | Qt::Key_A), kSelectAll);
    const auto searched = [this] { return state_.LastSearch().made; };
    commands_.Add(kFind, [this] { OnEditFind(); });
    commands_.Add(kFindNext, [this] { FindNext(false); }, searched);
    commands_.Add(kFindPrevious, [this] { FindNext(true); }, searched);
    keys->Add(QKeySequence(Qt::CTRL | Qt::Key_F), kFind);
    keys->Add(QKeySequence(Qt::Key_F3), kFindNext);
    keys->Add(QKeySequence(Qt::SHIFT | Qt::Key_F3), kFindPrevious);
}

bool CCrystalTextWnd::UpdateCommand(int id, CommandState& state) { return commands_.UpdateCommand(id, state); }

void CCrystalTextWnd::RunCommand(int id) { commands_.RunCommand(id); }

// Runs change and repaints as little as it can. The scroll position and caret line are read
// beforehand, as they are what the new state is compared with. If the view scrolled, ScrollChanged
// takes over; otherwise only the dirty lines and the caret's old and new lines are updated. A
// change made to state_ outside Apply gets no repaint from here.
template <typename Change>
void CCrystalTextWnd::Apply(Change&& change) {
    const int top = state_.TopLine();
    const int first = state_.FirstColumn();
    const int oldCursorLine = state_.Cursor().y;
    change();
    // Taken before the scroll test, so the spans are collected on both paths, even where a scroll
    // makes them unneeded.
    std::vector<TextViewState::LineSpan> dirty = state_.TakeDirtyLines();
    if (state_.TopLine() != top || state_.FirstColumn() != first) {
        ScrollChanged();
        return;
    }
    // The line the caret left and the line it is on now are both redrawn, whether or not state_
    // reported them, so no old caret stays on screen.
    dirty.push_back({oldCursorLine, oldCursorLine});
    dirty.push_back({state_.Cursor().y, state_.Cursor().y});
    const int lineHeight = state_.LineHeight();
    const int rows = state_.ScreenLines() + 1;
    for (const TextViewState::LineSpan& span : dirty) {
        // Turns text lines into rows of the viewport and clips them. With top 10 and a line height
        // of 16, span 8 to 12 gives rows 0 to 2, a strip 48 high from y 0. Span 5 to 7 gives from
        // 0 and to -3, so it is skipped; a span below the view drops out the same way.
        const int from = std::max(span.first - top, 0);
        const int to = std::min(span.last - top, rows);
        if (to >= from) viewport()->update(QRect(0, from * lineHeight, viewport()->width(), (to - from + 1) * lineHeight));
    }
}

// Empty when there is no buffer or nothing is selected; CopySelection and TextToMimeData take an
// empty result as nothing to do.
std::string CCrystalTextWnd::GetSelectedText() const {
    const CCrystalTextWndBuffer* buffer = state_.Buffer();
    if (!buffer || state_.SelectionEmpty()) return {};
    const auto [start, end] = state_.Selection();
    return buffer->GetText(state_.Clamp(start), state_.Clamp(end));
}

// Returns false without touching the clipboard when no text is selected, otherwise whatever
// SetText reports.
bool CCrystalTextWnd::CopySelection() {
    const std::string text = GetSelectedText();
    if (text.empty()) return false;
    QtClipboard system;
    // Override cursors are stacked, so this needs its matching restore below; a return added
    // between the two would leave the wait cursor on.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // clipboard_ replaces the system clipboard when it is set.
    const bool copied = (clipboard_ ? clipboard_ : &system)->SetText(text);
    QGuiApplication::restoreOverrideCursor();
    return copied;
}

void CCrystalTextWnd::SelectAll() {
    Apply([&] { state_.SelectAll(); });
}

// Returns null when no text is selected. The object has no parent, so the caller must own it or
// pass it on, as StartDrag does through ExecDrag.
QMimeData* CCrystalTextWnd::TextToMimeData() const {
    const std::string text = GetSelectedText();
    if (text.empty()) return nullptr;
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(DisplayTextToUtf8(text)));
    return data;
}

// Does nothing here; StartDrag calls it after a drag that ended in anything but IgnoreAction.
void CCrystalTextWnd::OnDropSource(Qt::DropAction) {}

// setMimeData hands data over to the QDrag, and Qt disposes of the QDrag after the drag, so
// neither is deleted here. exec returns only when the drag is over, with IgnoreAction if nothing
// took the data.
Qt::DropAction CCrystalTextWnd::ExecDrag(QMimeData* data) {
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    return drag->exec(GetDropEffect(), Qt::CopyAction);
}

void CCrystalTextWnd::StartDrag() {
    // Cleared before the drag runs, so a mouse move handled meanwhile cannot start a second one.
    dragPending_ = false;
    QMimeData* data = TextToMimeData();
    if (!data) return;
    dragging_ = true;
    // Events are handled while the drag runs, and one of them may destroy this window. The guard
    // then turns null, and no member may be touched after that.
    QPointer<CCrystalTextWnd> alive(this);
    const Qt::DropAction action = ExecDrag(data);
    if (!alive) return;
    dragging_ = false;
    if (action != Qt::IgnoreAction) OnDropSource(action);
}

// Prefers the interface given in ui_. Otherwise one is made on first use, owned by this window,
// and kept for later calls.
core::IUserInterface& CCrystalTextWnd::UserInterface() {
    if (ui_) return *ui_;
    if (!ownUi_) {
        ownUi_ = std::make_unique<CQtUserInterface>();
        ownUi_->SetOwner(this);
    }
    return *ownUi_;
}

void CCrystalTextWnd::SelectFoundText(TextPos pos, int length) {
    Apply([&] { state_.SelectFoundText(pos, length); });
}

// An upward search starts at the beginning of the selection, whichever end the caret is on, so it
// goes on from before the text last found. In other cases it starts at the caret.
TextPos CCrystalTextWnd::SearchStart(uint32_t flags) const {
    if ((flags & kFindUp) && !state_.SelectionEmpty()) return state_.Selection().first;
    return state_.Cursor();
}

// Selects the match and returns true, or shows a message and returns false with the selection
// unchanged. It does not store the search as the last one; CFindTextDlg::done does that.
bool CCrystalTextWnd::Find(const std::string& what, TextPos start, uint32_t flags) {
    if (const auto found = FindInText(state_, what, start, flags, true)) {
        SelectFoundText(found->pos, found->length);
        return true;
    }
    UserInterface().ShowMessage(CStringEx::FormatTranslated(kCannotFindString, what.c_str()), {},
                                core::MessageIcon::Information);
    return false;
}

bool CCrystalTextWnd::FindNext(bool previous) {
    const TextViewState::Search search = state_.LastSearch();
    if (!search.made) return false;
    // Flips the direction relative to the last search: after an upward search, Find Previous goes
    // down. The stored flags stay as they were, so repeating the command keeps its direction. The
    // start is worked out from the flipped flags.
    const uint32_t flags = search.flags ^ (previous ? kFindUp : 0);
    return Find(search.text, SearchStart(flags), flags);
}

void CCrystalTextWnd::OnEditFind() {
    CFindTextDlg dialog(this);
    dialog.exec();
}

TextPos CCrystalTextWnd::MousePos(QPoint point) const { return state_.MousePointToTextPos(point.x(), point.y()); }

// To be called after state_ has handled the press, because the timer starts only if that press
// began a selection.
void CCrystalTextWnd::StartMouseSelection() {
    if (state_.MouseSelecting()) mouseTimer_.start();
}

void CCrystalTextWnd::EndMouseSelection() {
    state_.EndMouseSelection();
    mouseTimer_.stop();
}

// Stops the timer by itself if the selection ended without EndMouseSelection.
void CCrystalTextWnd::OnMouseTimer() {
    if (!state_.MouseSelecting()) {
        mouseTimer_.stop();
        return;
    }
    // A mouse at rest sends no moves, so the tick passes on the last point seen; the mouse
    // handlers keep mousePoint_ current for this.
    Apply([&] { state_.MouseTick(mousePoint_.x(), mousePoint_.y()); });
}

void CCrystalTextWnd::UpdateMouseCursor(QPoint point) {
    const bool inMargin = point.x() < TextViewState::kMarginWidth;
    // During a selection its mode decides, not the place: a selection of lines keeps the margin's
    // arrow even over the text.
    if (state_.MouseSelecting()) {
        if (state_.MouseSelectMode() == TextViewState::MouseMode::Lines)
            viewport()->setCursor(MarginCursor());
        else
            viewport()->setCursor(Qt::IBeamCursor);
    } else if (inMargin) {
        viewport()->setCursor(MarginCursor());
    } else if (state_.IsInsideSelection(state_.PointToTextPos(point.x(), point.y()))) {
        viewport()->setCursor(Qt::ArrowCursor);
    } else {
        viewport()->setCursor(Qt::IBeamCursor);
    }
}

void CCrystalTextWnd::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const QPoint point = event->position().toPoint();
    mousePoint_ = point;
    // The right button only passes its position to state_: it starts no selection and no drag, and
    // leaves the focus alone.
    if (event->button() == Qt::RightButton) {
        Apply([&] { state_.MouseRightDown(MousePos(point)); });
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // The margin is tested first, so a press there selects lines even beside selected text.
    if (point.x() < TextViewState::kMarginWidth) {
        Apply([&] { state_.MouseDownMargin(state_.PointToTextPos(point.x(), point.y()), shift, ctrl); });
        StartMouseSelection();
    } else if (state_.IsInsideSelection(state_.PointToTextPos(point.x(), point.y()))) {
        // The selection stays as it is for now, since the press may begin a drag. mouseMoveEvent
        // or mouseReleaseEvent decides.
        dragPending_ = true;
        pressPoint_ = point;
    } else {
        Apply([&] { state_.MouseDownText(MousePos(point), shift, ctrl); });
        StartMouseSelection();
    }
    UpdateMouseCursor(point);
}

void CCrystalTextWnd::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPoint point = event->position().toPoint();
    mousePoint_ = point;
    if (dragPending_) {
        // Adds the horizontal and vertical distance: from (100, 50) to (106, 54) is 10, enough
        // when the drag distance is 10. Until then the move changes neither the selection nor the
        // cursor.
        if ((point - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) StartDrag();
        return;
    }
    if (state_.MouseSelecting())
        Apply([&] { state_.MouseMove(MousePos(point), point.x() < TextViewState::kMarginWidth); });
    UpdateMouseCursor(point);
}

void CCrystalTextWnd::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    mousePoint_ = point;
    if (dragPending_) {
        dragPending_ = false;
        // The press never became a drag, so it counts as a click and the selection is dropped only
        // now.
        Apply([&] { state_.CollapseSelectionAt(MousePos(point)); });
    } else if (state_.MouseSelecting()) {
        // The last position goes in while the selection is still running; EndMouseSelection then
        // closes it and stops the timer.
        Apply([&] { state_.MouseUp(MousePos(point)); });
        EndMouseSelection();
    }
    UpdateMouseCursor(point);
}

void CCrystalTextWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    // Other buttons, and a double click during a running selection, are handled as a plain press.
    if (event->button() != Qt::LeftButton || state_.MouseSelecting()) return mousePressEvent(event);
    event->accept();
    const QPoint point = event->position().toPoint();
    // In the margin a double click selects lines as a click does.
    if (point.x() < TextViewState::kMarginWidth) return mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    mousePoint_ = point;
    dragPending_ = false;
    Apply([&] { state_.MouseDoubleClick(MousePos(point)); });
    // With the button still held after the double click, moves and ticks go on extending the
    // selection.
    StartMouseSelection();
    UpdateMouseCursor(point);
}

void CCrystalTextWnd::contextMenuEvent(QContextMenuEvent* event) {
    // The owner (a subclass or the parent) shows its menu.
    event->ignore();
}

void CCrystalTextWnd::OpenContextMenuAtCaret() {
    const auto [x, y] = state_.TextPosToPoint(state_.Cursor());
    const QRect area = viewport()->rect();
    // Places the menu one line below the caret's top and keeps it inside the viewport when the
    // caret is scrolled out: in a viewport 400 wide, x 450 becomes 399.
    const QPoint inViewport(std::clamp(x, area.left(), area.right()),
                            std::clamp(y + state_.LineHeight(), area.top(), area.bottom()));
    const QPoint at = viewport()->mapTo(this, inViewport);
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, mapToGlobal(at), QGuiApplication::keyboardModifiers());
    // An event sent this way is not spontaneous, so event() lets it through to contextMenuEvent.
    QApplication::sendEvent(this, &menu);
}

void CCrystalTextWnd::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is dropped because the modifiers are compared exactly below; Ctrl+Shift+F10,
    // for one, goes on to the base class.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
        (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        event->accept();
        OpenContextMenuAtCaret();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool CCrystalTextWnd::event(QEvent* event) {
    // The platform's own menu event of the Menu key would open a second
    // menu at the mouse: the key press opens it at the caret.
    if (event->type() == QEvent::ContextMenu && event->spontaneous() &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        // Accepting the event and returning true ends it here, so it does not travel on to the
        // parent.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}
