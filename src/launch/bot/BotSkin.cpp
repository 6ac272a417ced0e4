/*
 * Keeps a table of message texts by key, starting from the built-in rows and letting a skin file
 * replace single entries. LoadDefaults empties texts_ and fills it from g_MIRCBotSkinDefaults,
 * ReadFile then overwrites the keys a file names, and Get looks a key up. LoadDefaults has to run
 * before ReadFile: called afterwards it throws the file's changes away, and without it the table
 * holds only what the file set. The same default rows also decide which keys a file may use and
 * supply the sample file, so a new key needs only a new row and a matching kMIRCBotSkinRows.
 */
#include "launch/bot/BotSkin.h"


#include <algorithm>
#include <cstdio>

#include "foundation/files/FileIO.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "model/UserInterface.h"
#include "platform/AtomicFile.h"
#include "program/QVOXApp.h"

// The decorations repeat the byte 0xE6; the strings are split after it so
// that no following letter joins the escape.
const std::array<MIRCBotSkinRow, kMIRCBotSkinRows> g_MIRCBotSkinDefaults = {{
    {"StartText", ""},
    {"StopText", ""},
    {"Prefix1", "<BOLD><COLOR(9,0)>\xE6" "<COLOR(0,9)>\xE6" "<COLOR(3,9)>\xE6" "<COLOR(9,3)>\xE6" "<COLOR(1,3)>\xE6" "<COLOR(3,1)>\xE6" "<COLOR(9,1)> "},
    {"Suffix1", " <COLOR(3,1)>\xE6" "<COLOR(1,3)>\xE6" "<COLOR(9,3)>\xE6" "<COLOR(3,9)>\xE6" "<COLOR(0,9)>\xE6" "<COLOR(9,0)>\xE6"},
    {"Prefix2", "<BOLD><COLOR(3,0)> "},
    {"Suffix2", " "},
    {"StartInfo1", "Game          : <GAME>"},
    {"StartInfo2", "Address       : <SERVERADDR>"},
    {"StartInfo3", "Name          : <SERVERNAME>"},
    {"StartInfo4", "Players       : <PLAYERSTR>"},
    {"StartInfo5", "Anticheat Tool: <ANTICHEATTOOL>"},
    {"StartInfo6", "AddOn         : <ADDON>"},
    {"StartInfo7", "Map           : <MAP>"},
    {nullptr, nullptr},
    {"PauseText", "QVOX mIRC Bot paused"},
    {"ResumeText", "QVOX mIRC Bot resumed"},
    {nullptr, nullptr},
    {"Kills", "<PLAYER(0,0)> killed <PLAYER(1,0)> with <GREEN><ARG(0)>"},
    {"TeamKills", "<PLAYER(0,0)> <RED>killed <PLAYER(1,0)> with <GREEN><ARG(0)>"},
    {"Suicide", "<PLAYER(0,0)> committed suicide with <GREEN><ARG(0)>"},
    {"Suicide2", "<PLAYER(0,0)> committed suicide"},
    {"Connection", "<PLAYER(0,0)> <GRAY>connected"},
    {"EnterGame", "<PLAYER(0,0)> <GRAY>entered the game"},
    {"Disconnection", "<PLAYER(0,0)> <GRAY>disconnected"},
    {"TeamSelection", "<PLAYER(0,0)> <GRAY>joined Team <TEAMARG(0)>"},
    {"ChangeName", "<PLAYER(0,2)> <GRAY>changed name to <PLAYER(1,2)>"},
    {"MapLoad", "Loading map <ARG(0)> ..."},
    {"MapStart", "Map <ARG(0)> started"},
    {"Chat", "<PLAYER(0,3)>       : <GREEN><ARG(0)>"},
    {"TeamChat", "<PLAYER(0,3)> (TEAM): <GREEN><ARG(0)>"},
    {"RoleSelection", "<PLAYER(0,0)> changed role to <GREEN><ARG(0)>"},
    {nullptr, nullptr},
    {"CS_RestartRound", "Restart Round in <SPECIAL(0)>s"},
    {"CS_RoundStart", "<MAP> Round Start"},
    {"CS_RoundStart_Bomb", " (<SPECIAL(0)> has the bomb)"},
    {"CS_RoundStart_VIP", " (<SPECIAL(0)> is VIP)"},
    {"CS_Bomb_Plant", "<PLAYER(0,0)> planted the bomb"},
    {"CS_Bomb_Drop", "<PLAYER(0,0)> dropped the bomb"},
    {"CS_Bomb_Get", "<PLAYER(0,0)> got the bomb"},
    {"CS_VIPEscape", "<PLAYER(0,0)> escaped as VIP"},
    {"CS_BombDefuse_BeginWithKit", "<PLAYER(0,0)> begins bomb defuse with kit"},
    {"CS_BombDefuse_BeginWithoutKit", "<PLAYER(0,0)> begins bomb defuse without kit"},
    {"CS_BombDefuse_Finish", "<PLAYER(0,0)> defused the bomb"},
    {"CS_RoundEnd", "Round End"},
    {"CS_RoundEnd_TWin", ": <RED>Ts WIN<DEFCOLOR>"},
    {"CS_RoundEnd_TWinBomb", ": <RED>Ts WIN (target bombed)<DEFCOLOR>"},
    {"CS_RoundEnd_CTWin", ": <BLUE>CTs WIN<DEFCOLOR>"},
    {"CS_RoundEnd_CTWinDefuse", ": <BLUE>CTs WIN (bomb defused)<DEFCOLOR>"},
    {"CS_RoundEnd_Score", " (<BLUE>CT: <SPECIAL(0)><DEFCOLOR>, <RED>T: <SPECIAL(1)><DEFCOLOR>)"},
    {"CS_Score", "<SPECIAL(0)> End-Score: <SPECIAL(1)>"},
    {nullptr, nullptr},
    {"FLF_CapturePoint_Start", "<PLAYER(0,0)>    is   capturing point <GREEN><ARG(0)>"},
    {"FLF_CapturePoint_Stop", "<PLAYER(0,0)> stopped capturing point <GREEN><ARG(0)>"},
    {"FLF_CapturePoint_End", "<PLAYER(0,0)>         captured  point <GREEN><ARG(0)>"},
    {"FLF_KillsWorld", "<PLAYER(0,0)> killed with <GREEN><ARG(0)>"},
    {"FLF_RoundWin_Rebels", "Rebels WIN"},
    {"FLF_RoundWin_Commandos", "Commandos WIN"},
    {"FLF_RoundWin_AllCaptured", " (All points were captured)"},
    {"FLF_RoundWin_NotAllCaptured", " (<ARG(1)> point(s) were NOT captured)"},
    {nullptr, nullptr},
    {"DoD_Score", "<SPECIAL(0)> End-Score: <SPECIAL(1)>"},
    {"DoD_PlayerCaptureArea", "-"},
    {"DoD_TeamCaptureArea", "<TEAMARG(0)> captured area <GREEN><ARG(2)>"},
    {"DoD_PlayerControlePoint", "<PLAYER(0,0)> controle point <GREEN><ARG(1)>"},
    {nullptr, nullptr},
    {"TFC_Sentry_BuiltLevel1", "<PLAYER(0,0)> has built a sentry gun"},
    {"TFC_Sentry_UpgradeLevel2", "<PLAYER(0,0)> has upgraded his sentry gun (level 2)"},
    {"TFC_Sentry_UpgradeLevel3", "<PLAYER(0,0)> has upgraded his sentry gun (level 3)"},
    {"TFC_Sentry_Detonate", "<PLAYER(0,0)> detonated his sentry gun"},
    {"TFC_Sentry_Repair", "<PLAYER(0,0)> repaired his sentry gun"},
    {"TFC_Sentry_Destroy", "<PLAYER(0,0)> destroyed <PLAYER(1,0)>'s sentry gun with <GREEN><ARG(0)>"},
    {"TFC_Dispenser_Built", "<PLAYER(0,0)> has built a dispenser"},
    {"TFC_Dispenser_Detonate", "<PLAYER(0,0)> detonated his dispenser"},
    {"TFC_Dispenser_Repair", "<PLAYER(0,0)> has repaired his dispenser"},
    {"TFC_Dispenser_Destroy", "<PLAYER(0,0)> destroyed <PLAYER(1,0)>'s dispenser with <GREEN><ARG(0)>"},
    {"TFC_BlueFlag", "<PLAYER(0,0)> has taken the <BLUE>blue Flag"},
    {"TFC_RedFlag", "<PLAYER(0,0)> has taken the <RED>red Flag"},
    {"TFC_YellowFlag", "<PLAYER(0,0)> has taken the <YELLOW>yellow Flag"},
    {"TFC_GreenFlag", "<PLAYER(0,0)> has taken the <GREEN>green Flag"},
    {"TFC_Team1Dropoff", "<PLAYER(0,0)> has captured the <RED>red Flag"},
    {"TFC_Team2Dropoff", "<PLAYER(0,0)> has captured the <BLUE>red Flag"},
    {"TFC_Goalitem", "<PLAYER(0,0)> has taken the key"},
    {"TFC_RHand", "<PLAYER(0,0)> has activated the gas"},
    {"TFC_MedicInfection", "<PLAYER(0,0)> has infected <PLAYER(1,0)>"},
    {"TFC_PassInfection", "<PLAYER(0,0)> passed his disease to <PLAYER(1,0)>"},
    {"TFC_Score", "<SPECIAL(1)> End-Score: <SPECIAL(2)> (<SPECIAL(0)> kills)"},
    {nullptr, nullptr},
    {"FA_DestroyObject", "<BOLD><PLAYER(0,0)> <COLOR(1,7)>destroyed an object"},
    {"FA_CapturedAllPoints", "<BOLD><TEAMARG(0)> <COLOR(1,7)>captured all points"},
    {"FA_RequestArtilery", "<PLAYER(0,0)> requested artilery"},
    {"FA_BuildMortar", "<PLAYER(0,0)> built a mortar"},
    {"FA_ArtileryMarker", "<PLAYER(0,0)> planted an artilery marker"},
    {"FA_Sulfer", "<PLAYER(0,0)> used sulfer"},
    {"FA_Sulfer2", "<PLAYER(0,0)> used sulfer on <PLAYER(1,0)>"},
    {"FA_Bandage", "<PLAYER(0,0)> used bandage"},
    {"FA_Bandage2", "<PLAYER(0,0)> used bandage on <PLAYER(1,0)>"},
    {"FA_Suture", "<PLAYER(0,0)> sutured their wound"},
    {"FA_Suture2", "<PLAYER(0,0)> sutured <PLAYER(1,0)>"},
    {"FA_CapturePoint", "<BOLD><PLAYER(0,0)> <COLOR(7)>Captured a Point"},
    {"FA_Adrenaline", "<PLAYER(0,0)> used adrenaline"},
    {"FA_Adrenaline2", "<PLAYER(0,0)> used adrenalin on <PLAYER(1,0)>"},
    {"FA_Medevac", "<PLAYER(0,0)> called for a MEDEVAC"},
    {"FA_Revive", "<PLAYER(0,0)> revived a wounded soldier"},
    {"FA_Splint", "<PLAYER(0,0)> used a splint"},
    {"FA_Splint2", "<PLAYER(0,0)> used a splint on <PLAYER(1,0)>"},
    {"FA_Hospice", "<PLAYER(0,0)> set up a hospice"},
    {"FA_TeamGoal", "-"},
}};

// One flag for the whole process, not one per skin object: with several bots, only the first
// LoadDefaults among them writes the sample.
bool g_WriteDefaultSkinFile = true;

namespace {

// Get returns a reference, so its result for a missing key must be an object that outlives the
// call; a temporary string would leave the caller with a dangling reference.
const std::string kEmpty;

// Gives the width SampleText pads keys to. The separator rows have a null key, which must be
// tested before its length is taken. With the present table the result is 29, from
// "CS_BombDefuse_BeginWithoutKit".
size_t LongestKey() {
    size_t longest = 0;
    for (const MIRCBotSkinRow& row : g_MIRCBotSkinDefaults)
        if (row.key) longest = std::max(longest, std::char_traits<char>::length(row.key));
    return longest;
}

// Checks against the built-in rows rather than texts_, so the answer does not depend on what has
// been loaded. The null test comes first because comparing a string_view with a null pointer is
// undefined. The match is exact, including case: "kills" is not "Kills".
bool IsKnownKey(std::string_view key) {
    return std::any_of(g_MIRCBotSkinDefaults.begin(), g_MIRCBotSkinDefaults.end(),
                       [key](const MIRCBotSkinRow& row) { return row.key && key == row.key; });
}

}  // namespace

// Builds lines in the form ReadFile accepts: the key, blanks, then the text in double quotes. The
// text goes in without escaping, which works because no default contains a double quote; keep that
// in mind when adding rows.
std::string MIRCBotSkin::SampleText() {
    const size_t width = LongestKey();
    std::string text;
    for (const MIRCBotSkinRow& row : g_MIRCBotSkinDefaults) {
        if (!row.key) {
            text += "\r\n";
            continue;
        }
        // Rows with an empty default, such as "StartText", are left out, so the sample does not
        // show those keys although ReadFile accepts them. A text of one blank, as for "Suffix2",
        // is not empty and is written.
        if (!*row.text) continue;
        std::string key = row.key;
        // Never cuts a key, since width is the longest key's length. "MapLoad" has 7 characters
        // and gets 22 blanks, so that with the separating blank each opening quote stands in the
        // same column.
        key.resize(width, ' ');
        text += key + " \"" + row.text + "\"\r\n";
    }
    return text;
}

// Clearing first removes what an earlier skin file changed, so switching skins does not mix their
// texts. It also ends the life of every reference Get has handed out. Rows with a null key are
// skipped because no std::string can be made from a null pointer.
void MIRCBotSkin::LoadDefaults() {
    texts_.clear();
    for (const MIRCBotSkinRow& row : g_MIRCBotSkinDefaults)
        if (row.key) texts_[row.key] = row.text;
    if (!g_WriteDefaultSkinFile) return;
    // Cleared before the write and whatever its outcome, so a failed write is not tried again by
    // later calls.
    g_WriteDefaultSkinFile = false;
    // Only into an existing folder; the rename replaces a link in its place
    // rather than writing through it.
    platform::WriteFileAtomically(workDir_ / kFolder / kSampleFile, SampleText());
}

// Changes only the keys the file names, so it can run on top of the defaults or of another file.
// When a key occurs twice, the later line wins. A file that cannot be read or is too long leaves
// the table as it was.
void MIRCBotSkin::ReadFile(const std::string& path) {
    std::string bytes;
    const std::filesystem::path file = workDir_ / path;  // an absolute path stands as it is
    const bool read = ReadWholeFile(file, bytes, kMaxFileBytes);
    // Counts a last line without a line feed too: "a\nb" and "a\nb\n" both give 2. An empty file
    // counts as 1, which is harmless as the number is only compared with the limit.
    const size_t lines = size_t(std::count(bytes.begin(), bytes.end(), '\n')) + (bytes.ends_with('\n') ? 0 : 1);
    // Both failures give the same message. Exactly kMaxFileLines lines are still accepted. The
    // test comes before the parsing, so an overlong file is refused whole instead of being applied
    // in part.
    if (!read || lines > kMaxFileLines) {
        Tell(StrFormat("Can't open file '%s'!", path.c_str()));
        return;
    }
    std::string errors;
    std::string_view rest = bytes, line;
    StringList words;
    // NextLine takes each line off the front of rest, a view into bytes, so bytes must stay
    // unchanged during the loop. The number also advances for comment and blank lines, so the
    // reported numbers match those of the file.
    for (int number = 1; CStringArrayEx::NextLine(rest, line); ++number) {
        // Only a "//" in the first column makes a comment; with a blank before it the line is
        // parsed like any other.
        if (line.starts_with("//")) continue;
        words.clear();
        CStringArrayEx::ParseCommandLine(words, line, true);
        if (words.empty()) continue;
        // A valid line has exactly two words, the key and its text, so a text with blanks needs
        // its quotes. A bad line only adds to errors and the loop goes on, which collects all
        // complaints for one box.
        if (words.size() != 2)
            errors += StrFormat("Line %d: Invalid parameter count!\r\n", number);
        else if (!IsKnownKey(words[0]))
            errors += StrFormat("Line %d: Key '%s' unknown!\r\n", number, words[0].c_str());
        else
            texts_[words[0]] = std::move(words[1]);
    }
    if (!errors.empty()) Tell(std::move(errors));
}

// The map's transparent std::less<> lets find take the string_view without building a string. A
// missing key and a key with an empty text look the same to the caller. The reference shows later
// changes to the text and is valid until LoadDefaults clears the table.
const std::string& MIRCBotSkin::Get(std::string_view key) const {
    const auto it = texts_.find(key);
    return it == texts_.end() ? kEmpty : it->second;
}

// The box has only an OK button, so the answer callback does nothing. The text is moved into the
// request because the box appears after the caller's own strings may be gone.
void MIRCBotSkin::Tell(std::string text) const {
    ui_.AskLater(std::move(text), std::string(core::CQVOXApp::GetProductName()), core::MessageButtons::Ok,
                 core::MessageIcon::Warning, [](core::MessageAnswer) {});
}
