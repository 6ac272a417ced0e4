/*
 * Paints a text buffer on a grid of fixed-width cells and keeps the scroll bars in step with the
 * view. Cursor, selection, scroll position and cell metrics live in state_: a handler changes it,
 * then refreshes the bars and the viewport as needed. Scrolling runs both ways, from the state to
 * the bars in UpdateScrollBars and from the bars to the state in OnScrollAction and
 * scrollContentsBy, with syncingBars_ stopping the first from setting off the last. paintEvent
 * walks the exposed rows and hands each to DrawMargin and DrawSingleLine, which read the state
 * afresh. Measure has to follow every change of font_, as drawing uses the metrics it derives.
 */
#include "ui/text/CrystalTextWnd.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <utility>
#include <exception>
#include <vector>

#include "foundation/text/TextConvert.h"
#include "ui/Colors.h"
#include "ui/list/ColorListData.h"
#include "ui/list/ReadableColor.h"
#include "ui/QtUserInterface.h"
#include "ui/text/TextMarginIcons.h"

namespace {

// Flipping all 24 colour bits gives the complement, 0x0000FF becoming 0xFFFF00; selected text and
// the line-end mark are coloured this way.
constexpr ColorRef kInvert = 0xFFFFFF;

// Bookmark bits in the order of their icons; position 14 has no icon.
constexpr uint32_t kBookmarkIconBits[] = {0x10000, 0x20000, 0x40000, 0x2,   0x4,     0x8,     0x10,   0x20,
                                          0x40,    0x80,    0x100,   0x200, 0x1,     0x80000, 0x100000};

// How a character of a line shows: bytes of a line that is not UTF-8 as
// Windows-1252; a control character as the letter of its caret notation
// (LF as J, ESC as [, DEL as ?), which the caller draws in reverse video so
// it stays visible in any font.
bool IsControl(uint8_t c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Takes the bytes of one character and reads the first without a check, so bytes must not be
// empty. Control characters are sorted out before the UTF-8 branch, and in a line that is not
// UTF-8 only the first byte is decoded.
QString CharText(std::string_view bytes, bool utf8) {
    const auto c = uint8_t(bytes[0]);
    if (IsControl(c)) return QString(QChar(c == 0x7F ? '?' : char(c + 0x40)));
    if (c < 0x80) return QString(QChar(c));
    if (utf8) return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const std::string decoded = DisplayTextToUtf8(bytes.substr(0, 1));
    return QString::fromUtf8(decoded.data(), qsizetype(decoded.size()));
}

// fontconfig does not mark every monospace font as such (Noto Sans Mono is
// not), so a font whose glyphs share one advance counts as fixed pitch too.
bool IsFixedPitch(const QFont& font) {
    if (QFontInfo(font).fixedPitch()) return true;
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    if (advance <= 0) return false;
    // Narrow and wide glyphs are compared with the M, as a proportional font gives itself away
    // there; the 0.01 allows for rounding in fractional advances.
    for (const char c : {'i', 'l', '.', 'W', '0', ' ', '_'})
        if (qAbs(metrics.horizontalAdvance(QLatin1Char(c)) - advance) > 0.01) return false;
    return true;
}

}  // namespace

CCrystalTextWnd::CCrystalTextWnd(QWidget* parent) : QAbstractScrollArea(parent), font_(DefaultFont()) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the viewport before painting, so paintEvent has to fill every pixel of
    // the rows it draws, including those below the last line.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnScrollAction(true, action); });
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnScrollAction(false, action); });
    // The metrics go into the state first, since the bars take their ranges and page steps from
    // it.
    Measure();
    UpdateScrollBars();
    InitCommands();
}

CCrystalTextWnd::~CCrystalTextWnd() = default;

QFont CCrystalTextWnd::DefaultFont() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

void CCrystalTextWnd::AttachBuffer(CCrystalTextWndBuffer* buffer) {
    // A mouse selection still under way refers to positions in the old buffer, so it ends before
    // the new one is attached.
    EndMouseSelection();
    state_.AttachBuffer(buffer ? buffer : GetTextBuffer());
    UpdateScrollBars();
    viewport()->update();
}

void CCrystalTextWnd::ResetView() {
    EndMouseSelection();
    state_.Reset();
    viewport()->update();
}

void CCrystalTextWnd::UpdateView(int flags, int line) {
    state_.UpdateView(flags, line);
    if (flags & TextViewState::kUpdateReset) {
        EndMouseSelection();
        UpdateScrollBars();
        viewport()->update();
        return;
    }
    const int y = std::max(std::max(line, 0) - state_.TopLine(), 0) * state_.LineHeight();
    viewport()->update(QRect(0, y, viewport()->width(), std::max(viewport()->height() - y, 0)));
    if (flags & (TextViewState::kUpdateVertScrollBar | TextViewState::kUpdateHorzScrollBar)) UpdateScrollBars();
}

bool CCrystalTextWnd::SetTextFont(const QFont& font) {
    // The column arithmetic in DrawSingleLine relies on one width for all cells, so a proportional
    // font is turned down before anything changes.
    if (!IsFixedPitch(font)) return false;
    font_ = font;
    Measure();
    UpdateScrollBars();
    viewport()->update();
    return true;
}

void CCrystalTextWnd::Measure() {
    const QFontMetrics metrics(font_);
    ascent_ = metrics.ascent();
    // Characters stand on a grid of whole pixels: the font drawn with a
    // letter spacing that makes its fractional advance the grid's width.
    const qreal advance = QFontMetricsF(font_).horizontalAdvance(QLatin1Char('X'));
    // An advance of 7.8 gives cells of 8 pixels and a spacing of 0.2, one of 8.3 gives cells of 8
    // and a spacing of -0.3. At least 1 keeps the width usable as a divisor.
    const int charWidth = std::max(qRound(advance), 1);
    drawFont_ = font_;
    drawFont_.setLetterSpacing(QFont::AbsoluteSpacing, charWidth - advance);
    state_.SetMetrics(metrics.height(), charWidth);
    state_.SetClientSize(viewport()->width(), viewport()->height());
}

void CCrystalTextWnd::SetCursorPosition(TextPos pos) {
    state_.SetCursor(pos);
    viewport()->update();
}

void CCrystalTextWnd::SetSelection(TextPos start, TextPos end) {
    state_.SetSelection(start, end);
    viewport()->update();
}

void CCrystalTextWnd::ScrollToTopLine(int line) {
    if (state_.SetTopLine(line)) ScrollChanged();
}

void CCrystalTextWnd::MakeVisible(TextPos pos) {
    const auto [vertical, horizontal] = state_.MakeVisible(pos);
    if (vertical || horizontal) ScrollChanged();
}

void CCrystalTextWnd::SetFindDialogOpen(bool open) {
    state_.SetFindDialogOpen(open);
    viewport()->update();
}

ColorRef CCrystalTextWnd::GetColor(int index) const {
    // Indices 0 and 1 give the same colour here but serve different places, 0 the rows below the
    // last line and 1 the base behind the lines, so an override can set them apart. Index 10 and
    // those outside the table fall to the default.
    switch (index) {
    case 0:
    case 1: return SystemColorRef(SystemColor::Window, this);
    case 2: return SystemColorRef(SystemColor::WindowText, this);
    case 3: return SystemColorRef(SystemColor::Scrollbar, this);
    case 4: return 0x000000;
    case 5: return 0xFFFFFF;
    case 6: return 0xFF0000;
    case 7: return 0x808080;
    case 8: return 0x000080;
    case 9: return 0x000000;
    case 11: return 0xC08000;
    default: return 0x0000FF;
    }
}

bool CCrystalTextWnd::GetLineColors(int line, ColorRef& text, ColorRef& background) const {
    const CCrystalTextWndBuffer* buffer = state_.Buffer();
    if (!buffer || line < 0 || line >= buffer->GetLineCount()) {
        text = background = kDefaultColor;
        return false;
    }
    buffer->GetLineColors(line, text, background);
    return true;
}

void CCrystalTextWnd::DrawMargin(QPainter& painter, const QRect& rect, int line) {
    painter.fillRect(rect, ToQColor(GetColor(3)));
    const QPointF at(rect.left() + 2, rect.top() + (rect.height() - 16) / 2);
    const uint32_t flags = state_.LineFlags(line);
    // The first matching bit in table order wins: a line with both 0x10000 and 0x2 shows the icon
    // for 0x10000. A bookmark also hides the line-data icon, since the loop returns.
    for (int position = 0; position < int(std::size(kBookmarkIconBits)); ++position) {
        if (flags & kBookmarkIconBits[position]) {
            DrawBookmarkIcon(painter, at, position);
            return;
        }
    }
    const CCrystalTextWndBuffer* buffer = state_.Buffer();
    const uint32_t data = buffer ? buffer->GetLineData(line) : 0;
    // Values 1 to 255 select icons 0 to 254; 0 means the line has none.
    if (data >= 1 && data <= 255) DrawLineDataIcon(painter, at, int(data) - 1);
}

// Works in three steps: settle the line's colours, cut its bytes into segments of one colour pair,
// then walk the characters and draw neighbours of equal colours as one run. Offsets into the text
// are bytes while places on screen are columns, and the two part ways at tabs and multi-byte
// characters.
void CCrystalTextWnd::DrawSingleLine(QPainter& painter, const QRect& rect, int line) {
    if (line < 0) {
        painter.fillRect(rect, ToQColor(GetColor(0)));
        return;
    }
    ColorRef text = kDefaultColor;
    ColorRef background = kDefaultColor;
    const bool valid = GetLineColors(line, text, background);
    ColorRef lineText = text == kDefaultColor ? GetColor(2) : text;
    // Kept from before the background is moved, so that a range naming the line's original
    // background is still recognised below and gets the moved one, not a patch of the old colour.
    const ColorRef ownBackground = background;
    if (background == kDefaultColor) {
        background = GetColor(1);
        // A fixed text colour (a note's red) is moved as far as the view's
        // base needs, lighter or darker.
        if (text != kDefaultColor) lineText = colorlist::ReadableOn(text, background);
    } else {
        // A line's own background stays a mark in any palette, and its
        // text readable on it.
        background = colorlist::ApartFrom(background, GetColor(1), lineText);
        lineText = colorlist::ReadableOn(lineText, background);
    }
    const ColorRef fill = valid ? background : GetColor(0);
    const int charWidth = state_.CharWidth();
    const std::string_view chars = state_.LineText(line);
    const int length = int(chars.size());
    if (chars.empty()) {
        QRect rest = rect;
        // An empty line has no character to invert, so one cell in colour 4 shows that the
        // selection runs through it.
        if (state_.IsInsideSelection({0, line})) {
            painter.fillRect(QRect(rect.left(), rect.top(), charWidth, rect.height()), ToQColor(GetColor(4)));
            rest.setLeft(rect.left() + charWidth);
        }
        painter.fillRect(rest, ToQColor(fill));
        return;
    }

    // Segments of one colour pair; ranges colour only lines without a text
    // colour of their own, each up to the next one's start, never a
    // character twice or past the line.
    struct Segment {
        int from, to;
        ColorRef fg, bg;
    };
    std::vector<Segment> segments;
    static const std::vector<TextColorRange> kNone;
    const std::vector<TextColorRange>& ranges =
        text == kDefaultColor && state_.Buffer() ? state_.Buffer()->LineColorRanges(line) : kNone;
    auto boundary = [&](int offset) { return state_.Clamp({offset, line}).x; };
    // The bytes before the first range keep the line's own colours. Ranges starting at 4 and 9 in
    // a line of 20 bytes give the segments 0 to 4, 4 to 9 and 9 to 20.
    int done = ranges.empty() ? length : boundary(ranges[0].start);
    segments.push_back({0, done, lineText, background});
    for (size_t i = 0; i < ranges.size(); ++i) {
        const int from = std::max(boundary(ranges[i].start), done);
        const int to = i + 1 < ranges.size() ? boundary(ranges[i + 1].start) : length;
        // Of two ranges with the same start the first comes out empty and is dropped, so the later
        // one colours the text.
        if (to <= from) continue;
        const TextColorRange& r = ranges[i];
        // A range's colour is the sender's (a server's colour codes): made
        // readable on what it is drawn on, the line's mark as moved above.
        const ColorRef bg = r.rgb && r.bk != ownBackground ? r.bk : background;
        // Without rgb the range's text is an index for GetColor; with it, a colour of its own, or
        // the line's text colour when it is kDefaultColor.
        const ColorRef fg = !r.rgb ? GetColor(int(r.text)) : r.text == kDefaultColor ? lineText : r.text;
        segments.push_back({from, to, colorlist::ReadableOn(fg, bg), bg});
        done = to;
    }

    // The selected bytes of this line.
    int selFrom = INT_MAX;
    // With both ends at INT_MAX no offset counts as selected, which is the state for a line
    // outside the selection.
    int selTo = INT_MAX;
    if (state_.SelectionShown() && !state_.SelectionEmpty()) {
        const auto [start, end] = state_.Selection();
        if (line >= start.y && line <= end.y) {
            selFrom = line == start.y ? start.x : 0;
            // On a line before the selection's last the end stays open, so the line end itself
            // counts as selected and gets its mark after the text.
            selTo = line == end.y ? end.x : INT_MAX;
        }
    }

    const bool utf8 = state_.LineIsUtf8(line);
    const int first = state_.FirstColumn();
    // The extra column covers a cell cut by the right edge: 100 pixels at 8 per cell from column 5
    // give 18, so columns 5 to 17 are drawn.
    const int lastColumn = first + rect.width() / std::max(charWidth, 1) + 1;
    // This is where column 0 would lie, left of the rectangle once scrolled: with left 20, cells
    // of 8 and first column 5 it is -20, which puts column 5 at 20.
    const int penBase = rect.left() - first * charWidth;
    painter.save();
    // A tab that begins left of the first visible column, or a cell cut at the right, would
    // otherwise paint outside the text area and over the margin.
    painter.setClipRect(rect);
    painter.setFont(drawFont_);
    QString run;
    int runColumn = 0;
    int runColumns = 0;
    ColorRef runFg = 0;
    ColorRef runBg = 0;
    auto flush = [&] {
        if (run.isEmpty()) return;
        const int x = penBase + runColumn * charWidth;
        painter.fillRect(QRect(x, rect.top(), runColumns * charWidth, rect.height()), ToQColor(runBg));
        painter.setPen(ToQColor(runFg));
        painter.drawText(QPoint(x, rect.top() + ascent_), run);
        run.clear();
    };
    int column = 0;
    bool past = false;
    for (const Segment& s : segments) {
        for (int i = s.from; i < s.to && !past;) {
            const int next = state_.NextCharOffset(line, i);
            const bool tab = chars[size_t(i)] == '\t';
            // A tab runs to the next multiple of the tab size; were that size 4, a tab at column 5
            // would end at column 8, and one at column 8 at 12.
            const int nextColumn = tab ? (column / TextViewState::kTabSize + 1) * TextViewState::kTabSize : column + 1;
            // Characters scrolled off to the left are not drawn but still advance the column, as
            // later tab stops depend on it.
            if (nextColumn > first) {
                if (column >= lastColumn) {
                    past = true;
                    break;
                }
                const bool selected = i >= selFrom && i < selTo;
                const bool control = IsControl(uint8_t(chars[size_t(i)]));
                ColorRef fg = selected ? s.fg ^ kInvert : s.fg;
                ColorRef bg = selected ? s.bg ^ kInvert : s.bg;
                // The swap follows the selection's inversion, so a control character stays in
                // reverse video inside a selection too.
                if (control) std::swap(fg, bg);
                const QString shown = tab ? QString(nextColumn - column, QLatin1Char(' '))
                                          : CharText(chars.substr(size_t(i), size_t(next - i)), utf8);
                // Characters outside ASCII may come from a fallback font of
                // another width: each stands alone at its own column.
                const bool plain = tab || (shown.size() == 1 && shown[0].unicode() < 0x80);
                // A run ends where a colour changes, and also before a character that must stand
                // alone; the flush after adding such a character closes its run again.
                if (!run.isEmpty() && (fg != runFg || bg != runBg || !plain)) flush();
                if (run.isEmpty()) {
                    runColumn = column;
                    runColumns = 0;
                    runFg = fg;
                    runBg = bg;
                }
                run += shown;
                runColumns += nextColumn - column;
                if (!plain) flush();
            }
            column = nextColumn;
            i = next;
        }
    }
    flush();
    painter.restore();

    // After the text: the line-end mark of a selection, then the fill colour.
    int x = std::max(penBase + state_.LineDisplayLength(line) * charWidth, rect.left());
    if (x < rect.right() + 1 && length >= selFrom && length < selTo) {
        painter.fillRect(QRect(x, rect.top(), charWidth, rect.height()), ToQColor(fill ^ kInvert));
        x += charWidth;
    }
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: with left 20 and width
    // 100 it is 119, and the fill has to reach 120.
    if (x < rect.right() + 1) painter.fillRect(QRect(x, rect.top(), rect.right() + 1 - x, rect.height()), ToQColor(fill));
}

void CCrystalTextWnd::paintEvent(QPaintEvent* event) {
    // Qt does not support exceptions leaving an event handler, so one thrown while reading the
    // buffer ends here and only this paint is cut short.
    try {
        QPainter painter(viewport());
        const int lineHeight = std::max(state_.LineHeight(), 1);
        const int width = viewport()->width();
        const int margin = TextViewState::kMarginWidth;
        const int count = state_.LineCount();
        const QRect area = event->rect();
        // Only rows touching the exposed area are drawn: for y from 20 to 50 with rows of 16
        // pixels these are rows 1 to 3.
        for (int row = area.top() / lineHeight; row * lineHeight <= area.bottom(); ++row) {
            const int line = state_.TopLine() + row;
            const int y = row * lineHeight;
            const QRect marginRect(0, y, margin, lineHeight);
            const QRect textRect(margin, y, std::max(width - margin, 0), lineHeight);
            if (line < count) {
                DrawMargin(painter, marginRect, line);
                DrawSingleLine(painter, textRect, line);
            } else {
                painter.fillRect(marginRect, ToQColor(GetColor(3)));
                DrawSingleLine(painter, textRect, -1);
            }
        }
        // The caret: two pixels wide, inverting what it covers.
        const TextPos cursor = state_.Cursor();
        // The caret comes after the rows because it inverts what is already there; it is left out
        // without focus or when its column is scrolled off to the left.
        if (state_.HasFocus() && state_.DisplayColumn(cursor.y, cursor.x) >= state_.FirstColumn()) {
            const auto [x, y] = state_.TextPosToPoint(cursor);
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter.fillRect(QRect(x, y, 2, lineHeight), Qt::white);
        }
    } catch (const std::exception&) {
        // A buffer changed without UpdateView: the next update repaints it.
    }
}

void CCrystalTextWnd::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    state_.SetClientSize(viewport()->width(), viewport()->height());
    UpdateScrollBars();
}

void CCrystalTextWnd::wheelEvent(QWheelEvent* event) {
    // Accepted even when nothing moves, so a parent widget does not scroll once the text reaches
    // its end.
    event->accept();
    if (event->angleDelta().y() != 0 && state_.Wheel(event->angleDelta().y())) ScrollChanged();
}

void CCrystalTextWnd::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    state_.SetFocus(true);
    viewport()->update();
}

void CCrystalTextWnd::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // A selection or a drag begun with the mouse must not go on after the focus is lost, so both
    // are dropped before the state learns of it.
    EndMouseSelection();
    dragPending_ = false;
    state_.SetFocus(false);
    viewport()->update();
}

void CCrystalTextWnd::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // Colours are fetched from the palette at each paint, so a repaint is enough to take up a new
    // one.
    if (event->type() == QEvent::PaletteChange) viewport()->update();
}

void CCrystalTextWnd::UpdateScrollBars() {
    // Setting a bar's range or value makes Qt call scrollContentsBy, which would write
    // half-updated bar positions back into the state; the flag holds it off until both bars agree
    // with the state.
    syncingBars_ = true;
    if (state_.FitVert() || state_.FitHorz()) viewport()->update();
    auto sync = [](QScrollBar* bar, int maximum, int page, int position) {
        bar->setRange(0, maximum);
        bar->setPageStep(std::max(page, 1));
        bar->setValue(std::min(position, maximum));
        bar->setEnabled(maximum > 0);
    };
    sync(verticalScrollBar(), state_.VertScrollMax(), state_.ScreenLines(), state_.TopLine());
    sync(horizontalScrollBar(), state_.HorzScrollMax(), state_.ScreenColumns(), state_.FirstColumn());
    syncingBars_ = false;
}

void CCrystalTextWnd::OnScrollAction(bool vertical, int action) {
    using Action = TextViewState::ScrollAction;
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    Action mapped;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: mapped = Action::LineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: mapped = Action::LineDown; break;
    case QAbstractSlider::SliderPageStepSub: mapped = Action::PageUp; break;
    case QAbstractSlider::SliderPageStepAdd: mapped = Action::PageDown; break;
    case QAbstractSlider::SliderToMinimum: mapped = Action::Top; break;
    case QAbstractSlider::SliderToMaximum: mapped = Action::Bottom; break;
    case QAbstractSlider::SliderMove: mapped = Action::Track; break;
    default: return;
    }
    // When actionTriggered arrives, the slider position already holds the wanted place but the
    // value does not yet. The state decides where the view really goes, and the slider is then set
    // to that, so the value that follows matches the state.
    const int position = bar->sliderPosition();
    const bool changed = vertical ? state_.ScrollVert(mapped, position) : state_.ScrollHorz(mapped, position);
    // What the bar then shows; scrollContentsBy sees it is no change of ours.
    bar->setSliderPosition(std::min(vertical ? state_.TopLine() : state_.FirstColumn(), bar->maximum()));
    if (changed) viewport()->update();
}

void CCrystalTextWnd::scrollContentsBy(int, int) {
    // The base class is not called and no pixels are shifted; a changed position repaints the
    // whole viewport instead.
    if (syncingBars_) return;
    // A change of a bar's value that came through no action (keys on the bar).
    const int v = verticalScrollBar()->value();
    const int h = horizontalScrollBar()->value();
    bool changed = false;
    // Compared with the same capped position that UpdateScrollBars sets, so a bar that merely
    // shows the state causes no scroll.
    if (v != std::min(state_.TopLine(), verticalScrollBar()->maximum())) changed |= state_.SetTopLine(v);
    if (h != std::min(state_.FirstColumn(), horizontalScrollBar()->maximum())) changed |= state_.SetFirstColumn(h);
    if (changed) viewport()->update();
}

// For scrolls that begin in the state, such as the wheel or MakeVisible, where the bars still have
// to follow.
void CCrystalTextWnd::ScrollChanged() {
    UpdateScrollBars();
    viewport()->update();
}
