// Log text of any bytes through the text buffer and the text window's
// layout: positions stay on character boundaries and inside the text, and
// nothing reads outside a line. The two classes are free of Qt and built in
// here from their sources.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/text/TextBuffer.h"
#include "ui/text/TextViewState.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// An offset equal to the line's size passes, as the position after the last character. In a UTF-8
// line an offset on a continuation byte (10xxxxxx) fails: for the bytes C3 A9, 0 and 2 pass and 1
// does not. pos.y goes to LineText unchecked, so callers test its range first.
bool OnBoundary(const TextViewState& view, TextPos pos) {
    const std::string_view text = view.LineText(pos.y);
    if (pos.x < 0 || size_t(pos.x) > text.size()) return false;
    return !view.LineIsUtf8(pos.y) || size_t(pos.x) == text.size() || (uint8_t(text[size_t(pos.x)]) & 0xC0) != 0x80;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Eight control bytes come before the text: two for the metrics, two for the client size, four
    // for two signed points.
    if (size < 8) return 0;
    const std::string_view control(reinterpret_cast<const char*>(data), 8);
    const std::string_view text(reinterpret_cast<const char*>(data) + 8, size - 8);
    CCrystalTextWndBuffer buffer;
    buffer.InitEmpty();
    const TextPos end = buffer.InsertText({0, 0}, text);
    Check(end.y == buffer.GetLineCount() - 1);

    TextViewState view;
    view.AttachBuffer(&buffer);
    // The added 1 keeps both metrics above zero, while the client size may be zero.
    view.SetMetrics(1 + uint8_t(control[0]) % 20, 1 + uint8_t(control[1]) % 12);
    view.SetClientSize(uint8_t(control[2]) * 4, uint8_t(control[3]) * 4);
    const int count = view.LineCount();
    for (int line = 0; line < count; ++line) {
        const int length = int(view.LineText(line).size());
        // Starting at -1 lets column 0 pass the first comparison, also on an empty line.
        int previous = -1;
        for (int offset = 0; offset <= length; offset = view.NextCharOffset(line, offset)) {
            Check(OnBoundary(view, {offset, line}));
            const int column = view.DisplayColumn(line, offset);
            Check(column > previous);
            previous = column;
            Check(view.OffsetAtColumn(line, column) == offset);
            // The end of the line is checked too, but no character after it is asked for.
            if (offset == length) break;
            Check(view.PrevCharOffset(line, view.NextCharOffset(line, offset)) == offset);
        }
        Check(view.LineDisplayLength(line) == previous);
    }
    for (size_t i = 4; i + 1 < control.size(); i += 2) {
        // The signed bytes give points left of and above the window as well: x runs from -896 to
        // 889.
        const int x = int8_t(control[i]) * 7;
        const int y = int8_t(control[i + 1]) * 5;
        const TextPos pos = view.MousePointToTextPos(x, y);
        Check(pos.y >= 0 && pos.y < count && OnBoundary(view, pos));
        const TextPos clamped = view.Clamp({x, y});
        Check(OnBoundary(view, clamped));
        (void)view.MakeVisible(clamped);
        Check(view.TopLine() >= 0 && view.TopLine() < count && view.FirstColumn() >= 0);
        (void)view.Wheel(x * 3);
        Check(view.TopLine() >= 0 && view.TopLine() < count);
        view.SetSelection(pos, clamped);
        const auto [from, to] = view.Selection();
        const std::string part = buffer.GetText(from, to);
        // Two extra bytes a line leave room for line breaks longer than the input's.
        Check(part.size() <= text.size() + 2 * size_t(count));
    }
    // Cut the text down under the view; the view brings its positions back.
    view.SetCursor({1 << 20, count - 1});
    const TextPos last{int(view.LineText(count - 1).size()), count - 1};
    // count / 2 is never beyond count - 1, and on a shared line the clamp keeps the start at or
    // before the end.
    buffer.DeleteText(view.Clamp({uint8_t(control[4]), count / 2}), last);
    view.UpdateView(TextViewState::kUpdateVertScrollBar | TextViewState::kUpdateHorzScrollBar, 0);
    // The delete can make count stale, so the line count is read again.
    Check(OnBoundary(view, view.Cursor()) && view.Cursor().y < view.LineCount());
    return 0;
}
