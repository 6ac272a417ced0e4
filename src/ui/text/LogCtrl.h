#pragma once
// The scrolling, coloured, read-only log of the RCON console and chat: a
// text window with its own buffer. Its owner appends text with line colours,
// colour ranges and a margin icon per line, clears it, and keeps it
// following the end: the cursor standing at the end of the text is what
// "follow" means, and the checkable auto-scroll button in the lower-right
// corner shows it. A context menu offers find, copy, select all and the
// font, which is stored for every log.
#include <QFont>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text/CrystalTextWnd.h"

class QMenu;
class QToolButton;

class CLogCtrl : public CCrystalTextWnd {
public:
    static constexpr int kFontCommand = 32883;
    static constexpr int kContextMenuId = 1144;
    static constexpr const char* kFontSection = "View";
    static constexpr const char* kFontValue = "ConsoleFont";

    explicit CLogCtrl(QWidget* parent = nullptr);
    ~CLogCtrl() override;

    // Prepares the log: one empty line, the stored font, and with
    // autoScrollButton the button in the corner. Once, before use.
    void Init(bool autoScrollButton);
    // Appends text at the end; CR and CR LF break lines. Every line the text
    // finishes takes the colours (kDefaultColor: the window's) and the line
    // data; ranges colour the finished line only when the text held exactly
    // one break. redraw repaints and updates the button.
    void AppendText(std::string_view text, ColorRef textColor = kDefaultColor, ColorRef bkColor = kDefaultColor,
                    bool redraw = true, uint32_t lineData = 0, const std::vector<TextColorRange>& ranges = {});
    // Removes all text, leaving one empty line; nothing at all when empty.
    void Clear(bool redraw = true);
    // Removes the first count finished lines; what stays in view, the
    // cursor and the selection stay with their text.
    void RemoveFirstLines(int count);
    bool IsCursorAtEnd() const;
    // On: shows the last line at the bottom and puts the cursor at its end.
    // Off: takes the cursor one step back from the end.
    void SetAutoScroll(bool on);
    // scrollToEnd: SetAutoScroll(true) first; then repaints everything.
    void Refresh(bool scrollToEnd);

    QToolButton* AutoScrollButton() const { return button_; }
    CCrystalTextWndBuffer& Buffer() { return buffer_; }

    // The stored font: a command line of the face and the height (negative:
    // pixels); exactly two items, else the built-in font.
    static QFont DefaultLogFont();
    static QFont ReadStoredFont();
    static bool StoreFont(const QFont& font);
    // The context menu, translated and with the commands' states; the caller
    // owns it.
    QMenu* CreateContextMenu();

    bool UpdateCommand(int id, CommandState& state) override;
    void RunCommand(int id) override;

protected:
    CCrystalTextWndBuffer* GetTextBuffer() override { return &buffer_; }
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    // The font command: Qt's font dialog over fixed-pitch fonts.
    virtual void OnFont();

private:
    // Brings the view up to the lines appended since it last looked; lines
    // before them keep their measurements.
    void Remeasure();
    void UpdateButton();
    void PlaceButton();

    CCrystalTextWndBuffer buffer_;
    QToolButton* button_ = nullptr;
    int unmeasured_ = 0;  // the first line the view has not measured since it changed
};
