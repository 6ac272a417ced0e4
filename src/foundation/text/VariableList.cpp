/*
 * Keeps named entries in the order they were added and replaces placeholders by recursion.
 * Substitute starts a byte count at zero, SubstituteLevel finds each placeholder and asks Lookup,
 * and a value flagged Expand goes through SubstituteLevel again with the same count. An archive
 * carries no callback addresses, so after loading, computed entries answer only once Rebind has
 * run.
 */
#include "foundation/text/VariableList.h"

#include "foundation/text/StringEx.h"

void CVariableList::AddText(std::string_view name, std::string_view text, bool expand) {
    entries_.push_back(Entry{std::string(name), Entry::Text, std::string(text), expand, nullptr, nullptr});
}

void CVariableList::AddCallback(std::string_view name, Callback callback, void* data) {
    entries_.push_back(Entry{std::string(name), Entry::Call, {}, false, callback, data});
}

size_t CVariableList::Rebind(std::string_view name, Callback callback, void* data) {
    size_t bound = 0;
    for (Entry& e : entries_) {
        // Text entries of the same name are left alone, and callbacks already bound are replaced
        // too.
        if (e.kind != Entry::Call || e.name != name) continue;
        e.callback = callback;
        e.data = data;
        ++bound;
    }
    return bound;
}

unsigned CVariableList::Lookup(std::string_view name, const std::vector<std::string>& args,
                               std::string& value) const {
    value.clear();
    for (const Entry& e : entries_) {
        if (e.name != name) continue;
        if (e.kind == Entry::Text) {
            // A fixed text cannot use arguments, so "<X(1)>" passes over a text X and may still
            // reach a callback X added after it.
            if (!args.empty()) continue;
            value = e.value;
            return e.expand ? Found | Expand : Found;
        }
        if (!e.callback) continue;
        // Each callback writes into a fresh string, so one that declines leaves nothing behind in
        // value.
        std::string out;
        const unsigned flags = e.callback(name, args, out, e.data);
        if (flags & Found) {
            value = std::move(out);
            return flags;
        }
    }
    return 0;
}

std::string CVariableList::Substitute(std::string_view text) const {
    size_t expandedBytes = 0;
    return SubstituteLevel(text, 0, expandedBytes);
}

std::string CVariableList::Substitute(std::string_view text, const Observer& seen) const {
    size_t expandedBytes = 0;
    return SubstituteLevel(text, 0, expandedBytes, seen ? &seen : nullptr);
}

std::string CVariableList::SubstituteLevel(std::string_view text, int depth, size_t& expandedBytes,
                                           const Observer* seen) const {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    std::vector<std::string> args;
    std::string value;
    while (pos < text.size()) {
        // Past the bound, expanded values keep their remaining placeholders.
        if (depth > 0 && expandedBytes >= kMaxExpandedBytes) break;
        const size_t open = text.find('<', pos);
        if (open == std::string_view::npos) break;
        // The first '>' closes the placeholder even if another '<' lies between: "<a <X>" is
        // looked up as "a <X", and when nothing answers, it is copied whole and X is not replaced.
        const size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos || close == open + 1) break;

        const std::string_view inner = text.substr(open + 1, close - open - 1);
        std::string_view name = inner;
        args.clear();
        // For "NAME(a,b)", 9 characters with the parenthesis at 4, the name is the first 4 and the
        // list the 9 - 4 - 2 = 3 characters "a,b".
        const size_t paren = inner.rfind('(');
        if (inner.back() == ')' && paren != std::string_view::npos) {
            name = inner.substr(0, paren);
            const std::string_view list = inner.substr(paren + 1, inner.size() - paren - 2);
            SplitString(args, list, ",");
            if (args.back().empty()) args.pop_back();  // "" gives none; "a," gives "a"
        }

        out.append(text, pos, open - pos);
        const unsigned flags = Lookup(name, args, value);
        const bool expand = (flags & Expand) && depth < kMaxExpandDepth && expandedBytes < kMaxExpandedBytes;
        // Counted before the recursion, so a value that names itself is charged at every level.
        // Plain values put into the original text are not counted, as they cannot multiply. With A
        // defined as "<A>", eight levels expand and the ninth inserts "<A>" as it stands.
        if ((flags & Found) && (expand || depth > 0)) expandedBytes += value.size();
        if (!(flags & Found)) {
            out.append(text, open, close + 1 - open);
        } else if (expand) {
            // The observer is not passed on, so it hears only of placeholders in the original
            // text. Each level has its own value and args, so the view of value stays good during
            // the call.
            const std::string expanded = SubstituteLevel(value, depth + 1, expandedBytes);
            if (seen) (*seen)(name, expanded);
            out += expanded;
        } else {
            if (seen) (*seen)(name, value);
            out += value;
        }
        pos = close + 1;
    }
    // Copies what follows the last placeholder handled, including the rest after an early break.
    out.append(text, pos);
    return out;
}

void CVariableList::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ArchiveWriter& w = ar.Writer();
        w.WriteU32(static_cast<uint32_t>(entries_.size()));
        for (const Entry& e : entries_) {
            w.WriteString(e.name);
            w.WriteU8(e.kind);
            if (e.kind == Entry::Text) {
                w.WriteString(e.value);
                w.WriteU8(e.expand ? 1 : 0);
            } else {
                // Function and data addresses mean nothing to another process.
                w.WriteU32(0);
                w.WriteU32(0);
            }
        }
        return;
    }
    ArchiveReader& r = ar.Reader();
    const uint32_t count = r.ReadU32();
    // The smallest entry takes 4 bytes (empty name, kind, empty value, flag).
    if (count > r.Remaining() / 4) r.Fail("variable count beyond the data");
    std::vector<Entry> loaded;
    loaded.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        e.name = r.ReadString();
        e.kind = r.ReadU8() == 0 ? Entry::Text : Entry::Call;
        if (e.kind == Entry::Text) {
            e.value = r.ReadString();
            e.expand = r.ReadU8() != 0;
        } else {
            // Passes over the two 4-byte references whatever they hold, which keeps the reader at
            // the start of the next entry; callback and data stay null.
            r.Skip(8);
        }
        loaded.push_back(std::move(e));
    }
    entries_ = std::move(loaded);
}
