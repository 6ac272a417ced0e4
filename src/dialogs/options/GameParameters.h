#pragma once
// The launch parameters of one game without Qt: the stored command-line text
// split into the check list of the game's parameter entries plus free words,
// joined back when stored, and the preview of the command line the launcher
// builds from them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct CGameDef;
struct ParamListEntry;

namespace options {

// One row of the check list: a named entry of the game's parameter list.
struct ParameterItem {
    int entry;  // index in the game's parameter list
    std::string name;
    bool checked = false;
};

class GameParameters {
public:
    // list: the game's parameter list, null when it has none; stored: the
    // game's stored parameter text. The entries whose words occur in it as
    // a run, first entry first, are checked and their words taken; the
    // words left are the additional text.
    GameParameters(const ParamListEntry* list, std::string_view stored);

    bool HasList() const { return list_ != nullptr; }
    const std::vector<ParameterItem>& Items() const { return items_; }
    // Checks or unchecks a row. Checking also unchecks the rows of the
    // entry's Incompatible entry; unchecking touches nothing else.
    void SetChecked(size_t item, bool checked);

    // The free words as one command line.
    const std::string& Additional() const { return additional_; }
    void SetAdditional(std::string text) { additional_ = std::move(text); }

    // The text to store: the words of the checked entries in list order,
    // then the additional words.
    std::string Join() const;

private:
    int ItemOfEntry(int entry) const;

    const ParamListEntry* list_;
    std::vector<ParameterItem> items_;
    std::string additional_;
};

// The command line the launcher will build, with the game's templates shown
// in brackets: file is the executable, param the text Join gives.
std::string CommandPreview(const CGameDef& game, std::string_view file, std::string_view param);

}  // namespace options
