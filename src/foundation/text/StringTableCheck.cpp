/*
 * Compares a translated string table with the English one and reports each difference as a line of
 * text. It first gathers the ids of both tables, then walks them in order. An id found on one side
 * only gets a single line; for the others the printf arguments, the tabs and line feeds, and the
 * mnemonics are compared independently, so one string can add up to three lines.
 */
#include "foundation/text/StringTableCheck.h"

#include <algorithm>

#include "foundation/text/Str.h"

namespace {
size_t CountOf(std::string_view text, char c) { return size_t(std::count(text.begin(), text.end(), c)); }

// "&" that marks a mnemonic; "&&" shows one "&" and marks nothing.
size_t Mnemonics(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') continue;
        // Both characters of a pair are consumed, so in "&&&File" the first two are literal and
        // the third counts as one mnemonic.
        if (i + 1 < text.size() && text[i + 1] == '&')
            ++i;
        else
            ++count;
    }
    return count;
}

}  // namespace

std::vector<std::string> CheckStringTable(const StringTable& english, const StringTable& table,
                                          std::string_view name) {
    std::vector<uint16_t> ids;
    for (const auto& [id, text] : english) ids.push_back(id);
    // Adding only ids that English lacks keeps each id in the list once.
    for (const auto& [id, text] : table)
        if (!english.count(id)) ids.push_back(id);
    // Sorting makes the order of the report independent of how the tables iterate.
    std::sort(ids.begin(), ids.end());

    std::vector<std::string> problems;
    const std::string file(name);
    for (uint16_t id : ids) {
        auto ours = english.find(id), theirs = table.find(id);
        if (theirs == table.end()) {
            problems.push_back(StrFormat("%s: string %u is missing", file.c_str(), id));
            continue;
        }
        if (ours == english.end()) {
            problems.push_back(StrFormat("%s: string %u is not in English", file.c_str(), id));
            continue;
        }
        const std::string& en = ours->second;
        const std::string& text = theirs->second;
        std::string signature, enSignature;
        // An unusable translation is reported without comparing arguments. If the English text has
        // no usable signature either, there is nothing to compare with and a usable translation
        // passes this test.
        if (!PrintfSignature(text, &signature))
            problems.push_back(StrFormat("%s: string %u is not a usable printf format", file.c_str(), id));
        else if (PrintfSignature(en, &enSignature) && signature != enSignature)
            problems.push_back(StrFormat("%s: string %u takes arguments \"%s\", English \"%s\"", file.c_str(), id,
                                         signature.c_str(), enSignature.c_str()));
        if (CountOf(en, '\t') != CountOf(text, '\t') || CountOf(en, '\n') != CountOf(text, '\n'))
            problems.push_back(StrFormat("%s: string %u has %zu tabs and %zu line feeds, English %zu and %zu",
                                         file.c_str(), id, CountOf(text, '\t'), CountOf(text, '\n'),
                                         CountOf(en, '\t'), CountOf(en, '\n')));
        if (Mnemonics(en) != Mnemonics(text))
            problems.push_back(StrFormat("%s: string %u has %zu \"&\", English %zu", file.c_str(), id,
                                         Mnemonics(text), Mnemonics(en)));
    }
    return problems;
}
