#pragma once
// The read-only coloured text window: the lines of a CCrystalTextWndBuffer in
// their own colours, coloured ranges inside lines, an icon margin with
// bookmark and line-data icons, a caret and the selection, with both scroll
// bars and the wheel. Its logic sits in TextViewState; this class measures,
// paints and turns Qt's events into state changes.
#include <QAbstractScrollArea>
#include <QFont>

#include "ui/TextViewState.h"

class CCrystalTextWnd : public QAbstractScrollArea {
public:
    explicit CCrystalTextWnd(QWidget* parent = nullptr);

    // Attaches buffer (not owned), or the one GetTextBuffer gives when null.
    void AttachBuffer(const CCrystalTextWndBuffer* buffer);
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

    // The colour palette: 0-3 from the widget's palette (window, window,
    // window text, scroll bar), 4-11 fixed.
    virtual ColorRef GetColor(int index) const;

    TextViewState& State() { return state_; }
    const TextViewState& State() const { return state_; }

protected:
    // The buffer AttachBuffer(null) attaches; none here.
    virtual const CCrystalTextWndBuffer* GetTextBuffer() const { return nullptr; }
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

private:
    void Measure();
    void UpdateScrollBars();
    void OnScrollAction(bool vertical, int action);
    void ScrollChanged();

    TextViewState state_;
    QFont font_;
    QFont drawFont_;  // font_ with the grid's letter spacing
    int ascent_ = 0;
    bool syncingBars_ = false;
};
