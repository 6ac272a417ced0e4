// Placeholder substitution over user-edited texts, and the archive form of a
// variable list. Input: a mode byte, then for substitution lines
// "NAME=value" (expanded text entries, free to name themselves) and a last
// line that is substituted; for loading, the archive bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/text/StringEx.h"
#include "foundation/text/VariableList.h"

namespace {
// Joins its arguments and asks for the result to be expanded again.
unsigned Join(std::string_view, const std::vector<std::string>& args, std::string& value, void*) {
    if (args.empty()) return 0;
    for (const std::string& a : args) value += "<" + a + ">";
    return CVariableList::Found | CVariableList::Expand;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    CVariableList list;
    if (data[0] & 1) {
        ArchiveReader r(input);
        Archive ar(r);
        try {
            list.Serialize(ar);
        } catch (const ArchiveError&) {
            return 0;
        }
        // Loaded callbacks are inert; substituting must be safe.
        for (const auto& e : list.Entries()) (void)list.Substitute("<" + e.name + ">");
        ArchiveWriter w;
        Archive store(w);
        list.Serialize(store);
        if (w.Size() > r.Position()) __builtin_trap();
        return 0;
    }

    StringList lines;
    SplitString(lines, input, "\n");
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const size_t eq = lines[i].find('=');
        if (eq == std::string::npos) continue;
        list.AddText(std::string_view(lines[i]).substr(0, eq), std::string_view(lines[i]).substr(eq + 1),
                     (data[0] & 2) != 0);
    }
    list.AddCallback("J", Join, nullptr);
    const std::string out = list.Substitute(lines.back());
    // Bounded by the text, one value per placeholder and the expansion bound.
    if (out.size() > lines.back().size() * (input.size() + 1) + 4 * CVariableList::kMaxExpandedBytes)
        __builtin_trap();
    return 0;
}
