#pragma once
// The read-only coloured text window: the lines of a CCrystalTextWndBuffer in
// their own colours, coloured ranges inside lines, an icon margin with
// bookmark and line-data icons, a caret and the selection, with both scroll
// bars and the wheel; its commands and keys, selection by mouse, copying and
// dragging the selection out. Its logic sits in TextViewState; this class
// measures, paints and turns Qt's events into state changes.
#include <QAbstractScrollArea>
#include <QFont>
#include <QTimer>
#include <memory>
#include <string>

#include "ui/Commands.h"
#include "ui/text/TextViewState.h"

class CQtUserInterface;
class IClipboard;
class QMimeData;
namespace core {
class IUserInterface;
}

// The window's command ids.
namespace textcmd {
// Moves; each odd id is the one before it extending the selection.
constexpr int kLeft = 37100, kRight = 37102, kWordLeft = 37104, kWordRight = 37106, kUp = 37108, kDown = 37110;
constexpr int kScrollUp = 37112, kScrollDown = 37113;
constexpr int kPageUp = 37114, kPageDown = 37116, kEnd = 37118, kHome = 37120, kTextBegin = 37122, kTextEnd = 37124;
constexpr int kToggleNumbered0 = 37200;  // .. 37209
constexpr int kGoToNumbered0 = 37210;    // .. 37219
constexpr int kClearNumbered = 37220;
constexpr int kToggleBookmark = 37223, kNextBookmark = 37224, kPrevBookmark = 37225, kClearBookmarks = 37226;
constexpr int kCopy = 57634, kSelectAll = 57642;
constexpr int kFind = 57636, kFindNext = 57640, kFindPrevious = 32839;
}  // namespace textcmd

class CCrystalTextWnd : public QAbstractScrollArea, public ICommandTarget {
public:
    explicit CCrystalTextWnd(QWidget* parent = nullptr);
    ~CCrystalTextWnd() override;

    // Attaches buffer (not owned), or the one GetTextBuffer gives when null.
    // The window changes nothing in it but the bookmark flags.
    void AttachBuffer(CCrystalTextWndBuffer* buffer);
    // To be called after every change of the buffer; flags as TextViewState.
    void UpdateView(int flags, int line);
    // Forgets everything derived from the buffer and the font.
    virtual void ResetView();
    // Takes font when it is fixed-pitch (false, font unchanged, otherwise).
    bool SetTextFont(const QFont& font);
    const QFont& GetTextFont() const { return font_; }
    // The desktop's fixed-pitch font, the window's default.
    static QFont DefaultFont();

    TextPos GetCursorPosition() const { return state_.Cursor(); }
    void SetCursorPosition(TextPos pos);
    void SetSelection(TextPos start, TextPos end);
    void ScrollToTopLine(int line);
    // Scrolls so pos is in view.
    void MakeVisible(TextPos pos);
    int GetScreenLines() const { return state_.ScreenLines(); }
    int GetLineHeight() const { return state_.LineHeight(); }
    void SetFindDialogOpen(bool open);

    // The commands of the window, served to the command routing; its keys
    // act only while it has the focus.
    bool UpdateCommand(int id, CommandState& state) override;
    void RunCommand(int id) override;

    // The selected text, ordered, CR LF between lines.
    std::string GetSelectedText() const;
    // Puts the selected text on the clipboard; false when the selection is
    // empty or the clipboard refused it.
    bool CopySelection();
    void SelectAll();
    // The clipboard copies go to (not owned); null: the system's.
    void SetClipboard(IClipboard* clipboard) { clipboard_ = clipboard; }
    // Where the window's boxes go (not owned); null: Qt's, over the window.
    void SetUserInterface(core::IUserInterface* ui) { ui_ = ui; }
    core::IUserInterface& UserInterface();

    // Selects a found text of length bytes at pos and makes it visible.
    void SelectFoundText(TextPos pos, int length);
    // Where a search with flags starts: the selection's start upward (so a
    // found text is not found again), else the cursor.
    TextPos SearchStart(uint32_t flags) const;
    // Runs a search; not found, the box with the text. True when found.
    bool Find(const std::string& what, TextPos start, uint32_t flags);
    // Repeats the last search, previous the other way. False without one or
    // when nothing was found.
    bool FindNext(bool previous);

    // The colour palette: 0-3 from the widget's palette (window, window,
    // window text, scroll bar), 4-11 fixed.
    virtual ColorRef GetColor(int index) const;

    TextViewState& State() { return state_; }
    const TextViewState& State() const { return state_; }

protected:
    // The buffer AttachBuffer(null) attaches; none here.
    virtual CCrystalTextWndBuffer* GetTextBuffer() { return nullptr; }
    // The data a drag of the selection carries: the text as text/plain;
    // null when the selection is empty.
    virtual QMimeData* TextToMimeData() const;
    virtual Qt::DropActions GetDropEffect() const { return Qt::CopyAction; }
    // Called after a drag of the selection ended with action.
    virtual void OnDropSource(Qt::DropAction action);
    // Runs a drag of data (taken); gives the action the drop took.
    virtual Qt::DropAction ExecDrag(QMimeData* data);
    // The find dialog, modal.
    virtual void OnEditFind();
    // The line's text and background colours; false without a buffer.
    virtual bool GetLineColors(int line, ColorRef& text, ColorRef& background) const;
    virtual void DrawMargin(QPainter& painter, const QRect& rect, int line);
    // Line -1: a row below the last line.
    virtual void DrawSingleLine(QPainter& painter, const QRect& rect, int line);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void InitCommands();
    // Runs a change of the state, then repaints what it touched and follows
    // a scroll it made.
    template <typename Change>
    void Apply(Change&& change);
    void StartMouseSelection();
    void EndMouseSelection();
    void OnMouseTimer();
    void StartDrag();
    void UpdateMouseCursor(QPoint point);
    void OpenContextMenuAtCaret();
    TextPos MousePos(QPoint point) const;
    void Measure();
    void UpdateScrollBars();
    void OnScrollAction(bool vertical, int action);
    void ScrollChanged();

    TextViewState state_;
    QFont font_;
    QFont drawFont_;  // font_ with the grid's letter spacing
    int ascent_ = 0;
    bool syncingBars_ = false;
    CCommandMap commands_;
    IClipboard* clipboard_ = nullptr;
    core::IUserInterface* ui_ = nullptr;
    std::unique_ptr<CQtUserInterface> ownUi_;
    QTimer mouseTimer_;
    QPoint mousePoint_;   // where the mouse was last seen while selecting
    QPoint pressPoint_;   // where a press on the selection was
    bool dragPending_ = false;
    bool dragging_ = false;
};
