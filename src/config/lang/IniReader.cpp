/*
 * Turns INI text into a case-insensitive map of sections, each a multimap from keys to values, all
 * held as string views. LoadFile reads a file into memory and hands it to LoadData, which copies
 * the text, walks it with FindEntry and passes each header or key line to AddEntry. The views
 * point into the buffer kept from the first load or into strings in copies_, so both must live as
 * long as the map. Keys that come before any header land in a section with an empty name.
 */
#include "config/lang/IniReader.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipLine(const char*& p) {
    while (*p && *p != '\n') ++p;
}

std::string_view TrimEnd(const char* begin, const char* end) {
    while (end > begin && CIniReader::IsSpace(end[-1])) --end;
    return {begin, static_cast<size_t>(end - begin)};
}

}  // namespace

int CIniReader::LoadFile(std::FILE* file) {
    if (!file || std::fseek(file, 0, SEEK_END) != 0) return kErrorRead;
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return kErrorRead;
    std::string data;
    try {
        data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return kErrorNoMemory;
    } catch (const std::length_error&) {
        return kErrorNoMemory;
    }
    if (std::fread(data.data(), 1, data.size(), file) != data.size()) return kErrorRead;
    return LoadData(data);
}

int CIniReader::LoadData(std::string_view data) {
    // Left in place, the mark would hide the bracket of a header on the first line or become part
    // of the first key.
    if (utf8_ && data.size() >= 3 && data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
    if (data.size() >= UINT32_MAX) return kErrorTooLong;
    try {
        auto buffer = std::make_unique<char[]>(data.size() + 1);
        std::memcpy(buffer.get(), data.data(), data.size());
        // FindEntry stops at a zero byte, so a zero within the data also ends the load there,
        // still with result 0.
        buffer[data.size()] = '\0';
        // The first load's names point into its buffer; later loads copy
        // theirs and let the buffer go.
        const bool copy = buffer_ != nullptr;
        if (!copy) buffer_ = std::move(buffer);
        const char* cursor = copy ? buffer.get() : buffer_.get();

        std::string_view section;
        std::optional<std::string_view> key;
        std::string_view value;
        // FindEntry writes section only at a header, so the value carries over to the key lines
        // below it.
        while (FindEntry(cursor, section, key, value)) {
            if (AddEntry(section, key, value, copy) < 0) return kErrorNoMemory;
        }
    } catch (const std::bad_alloc&) {
        return kErrorNoMemory;
    }
    return 0;
}

std::string_view CIniReader::Keep(std::string_view text, bool copy) {
    if (!copy) return text;
    // A deque does not move its elements when it grows at the end; in a vector, short strings
    // would move and leave the views dangling.
    return copies_.emplace_back(text);
}

int CIniReader::AddEntry(std::string_view section, std::optional<std::string_view> key, std::string_view value,
                         bool copy) {
    try {
        int result = 1;
        auto at = sections_.find(section);
        if (at == sections_.end()) {
            at = sections_.emplace(Keep(section, copy), Section()).first;
            result = 2;
        }
        if (!key) return result;
        Section& entries = at->second;
        if (!multipleKeys_) {
            if (auto existing = entries.find(*key); existing != entries.end()) {
                // The key keeps its first spelling: "Name=a" then "NAME=b" leaves Name with value
                // b.
                existing->second = Keep(value, copy);
                return 1;
            }
        }
        entries.emplace(Keep(*key, copy), Keep(value, copy));
        return 2;
    } catch (const std::bad_alloc&) {
        return kErrorNoMemory;
    }
}

bool CIniReader::FindEntry(const char*& p, std::string_view& section, std::optional<std::string_view>& key,
                           std::string_view& value) {
    for (;;) {
        while (IsSpace(*p)) ++p;
        if (*p == '\0') return false;
        if (IsComment(*p)) {
            SkipLine(p);
            continue;
        }
        if (*p == '[') {
            ++p;
            while (IsBlank(*p) || *p == '\r') ++p;
            const char* name = p;
            while (*p && *p != ']' && *p != '\n') ++p;
            // The section stays as it was, so keys below such a line join the previous section.
            if (*p != ']') continue;  // no closing bracket: the line is passed over
            section = TrimEnd(name, p);
            SkipLine(p);
            key.reset();
            value = {};
            return true;
        }
        const char* start = p;
        while (*p && *p != '=' && *p != '\n') ++p;
        if (*p != '=' || p == start) {  // no "=", or an empty key
            SkipLine(p);
            continue;
        }
        key = TrimEnd(start, p);
        // Only the first "=" splits, and comments count only at the start of a line: "path = a=b
        // ;c" gives "path" and "a=b ;c".
        const char* text = p + 1;
        while (IsBlank(*text)) ++text;
        p = text;
        SkipLine(p);
        value = TrimEnd(text, p);
        return true;
    }
}

const CIniReader::Section* CIniReader::GetSection(std::string_view name) const {
    auto at = sections_.find(name);
    return at == sections_.end() ? nullptr : &at->second;
}
