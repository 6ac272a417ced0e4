/*
 * Decides what the player list's context menu offers and carries out the chosen item. BuildMenu
 * evaluates the selection and the server's features once, then emits a flat list in which pop-up
 * begin and end entries bracket their items. Each item's number packs a command group and an
 * index; Run splits it again and hands the index to the group's handler. The handlers read the
 * selection anew and repeat checks of their own instead of relying on the menu's state. Their
 * server commands go through Send into the shared timed sequence.
 */
#include "views/PlayerCommands.h"

#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "foundation/text/ClipboardPort.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "model/ServerState.h"
#include "rcon/playerdb/WONIDDatabase.h"
#include "views/PlayerRows.h"
#include "views/RconArgumentGuard.h"
#include "views/TimedCommandSequence.h"
#include "views/ViewDialogs.h"

// The row number is the index packed into a ban command, so BuildMenu and Ban depend on the same
// order: row 5 is "2 h" and sends 120 minutes. The permanent rows send 0, and only the last one
// also asks for the ban list to be written. In the menu the texts of those two rows are replaced
// by translated strings.
const BanTimeRow kBanTimes[11] = {
    {"1 min", 1, false}, {"5 min", 5, false},     {"15 min", 15, false}, {"30 min", 30, false},
    {"1 h", 60, false},  {"2 h", 120, false},     {"6 h", 360, false},   {"12 h", 720, false},
    {"1 d", 1440, false}, {"Permanent", 0, false}, {"Permanent && Write", 0, true},
};

namespace {

// The string of a ban time's text; the short forms read alike everywhere.
unsigned BanTimeString(const BanTimeRow& row) { return row.minutes != 0 ? 0 : row.write ? 64537 : 64536; }

constexpr unsigned kStrCopy = 61273;
constexpr unsigned kStrName = 61237;
constexpr unsigned kStrGlobalId = 61244;
constexpr unsigned kStrAddr = 61254;
constexpr unsigned kStrSetTo = 61276;  // "Set to %s"
constexpr unsigned kStrRconStatus = 61282;
constexpr char kConsoleMessage[] = "QVOX Console Message: ";
// The pause before the ban list is written.
constexpr uint32_t kBanWriteDelayMs = 250;

// Database types of the "Set to" items, in menu order.
struct TypeRow {
    unsigned text;
    WONIDEntryType type;
};
// Position plus 2 is the index of the database command, so these rows take 2 to 6. A sixth row
// would get 7, which already opens the ID editor.
constexpr TypeRow kTypes[] = {{64546, WONID_TYPE_NONE},
                              {64336, WONID_TYPE_FRIEND},
                              {64337, WONID_TYPE_LAMER},
                              {64339, WONID_TYPE_BLUE},
                              {64340, WONID_TYPE_BROWN}};

// BuildMenu refers to these by position, and not in rising order: the llama pop-up lists 6 before
// 5. Moving an entry here without changing the numbers there would make an item send a different
// command.
constexpr const char* kAdminModCommands[] = {
    "admin_command admin_ct %s",        "admin_command admin_t %s",       "admin_command admin_ungag %s",
    "admin_command admin_gag \"%s\" 5", "admin_command admin_gag \"%s\" 0", "admin_command admin_llama %s",
    "admin_command admin_unllama %s",   "admin_command admin_slay %s",    "admin_command admin_slap %s",
};
constexpr const char* kClanModCommands[] = {
    "cm_clexec %s \"chooseteam;wait;wait;wait;wait;wait;wait;wait;menuselect 2\"",
    "cm_clexec %s \"chooseteam;wait;wait;wait;wait;wait;wait;wait;menuselect 1\"",
    "cm_clexec %s \"kill\"",
};
// The quotes round the name are part of these formats, so Amx asks for no further quoting. The
// ClanMod formats have none round the name and rely on SendForNames to add them.
constexpr const char* kAmxCommands[] = {
    "amx_ct \"%s\"",        "amx_t \"%s\"",         "amx_slay \"%s\"",      "amx_slap \"%s\"",
    "amx_slap \"%s\" 1",    "amx_slap \"%s\" 5",    "amx_slap \"%s\" 10",   "amx_slap \"%s\" 25",
    "amx_slap \"%s\" 50",   "amx_slap \"%s\" 99",
};
// Captions only: caption i belongs to kAmxCommands[3 + i]. "25" is i = 4 and so sends entry 7,
// while "0" sends entry 3, the form without a number.
constexpr const char* kAmxSlaps[] = {"0", "1", "5", "10", "25", "50", "99"};

// fmt with its one %s replaced by text.
std::string Fill(const char* fmt, std::string_view text) {
    std::string out(fmt);
    // Only the first %s is replaced and the inserted text is not scanned, so percent signs in a
    // player's name stay literal, unlike with printf. A format without %s comes back unchanged.
    const size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, text);
    return out;
}

bool IsHalfLife(int kind) { return kind == GameKind::HL || kind == GameKind::HLWON; }

}  // namespace

PlayerCommands::PlayerCommands(CServerController& controller, CWONIDDatabase& database, IClipboard& clipboard,
                               CTimedCommandSequence& sequence, const PlayerRows& rows)
    : controller_(controller), database_(database), clipboard_(clipboard), sequence_(sequence), rows_(rows) {}

CServerState& PlayerCommands::State() const { return controller_.GetCurrentServer().State(); }

// Keeps the order of the state's player list, not the order of clicking, so the "last" selected
// player used elsewhere is the one furthest down in that list.
CPlayerList PlayerCommands::Selected() const {
    CPlayerList out;
    for (const CPlayerInfo& p : State().players)
        if (p.selected) out.push_back(p);
    return out;
}

bool PlayerCommands::ParsePlayerAddress(std::string_view text, CEndpoint& out) {
    // Any port stands in while the text names none; only the address counts.
    return out.ParseNumeric(text, 1);
}

PlayerCommands::Conditions PlayerCommands::Evaluate() const {
    Conditions c;
    const CServerState& state = State();
    const CPlayerList selected = Selected();
    c.selected = int(selected.size());
    // Starts false for an empty selection; otherwise the loop below would have nothing to refute
    // and "every ID is valid" would hold for nobody.
    c.ids = !selected.empty();
    for (const CPlayerInfo& p : selected) c.ids = c.ids && p.globalId.IsValid();
    CEndpoint at;
    // Tests one player only. Ban parses the address of each selected player again, so a mixed
    // selection may enable the item and still have some players skipped.
    c.address = !selected.empty() && ParsePlayerAddress(selected.back().address.view(), at);
    c.rcon = controller_.GetCurrentServer().HasRconAccess();
    c.halfLife = IsHalfLife(state.GetGameKind());
    c.counterStrike = state.IsModCS();
    const CAddOnList& addOns = state.info.addOns;
    c.adminMod = addOns.FindByName("AM") >= 0;
    c.clanMod = addOns.FindByName("CM") >= 0;
    c.amx = addOns.FindByName("AMX") >= 0 || addOns.FindByName("AMXX") >= 0;
    // A game without a definition or remote-console data leaves the options at 0, which sends
    // BuildMenu into its branch with a single IP ban item.
    if (const CGameDef* game = state.GetGameDef(); game && game->RconData) c.rconOptions = game->RconData->Options;
    return c;
}

// ------------------------------------------------------------------ menu

std::vector<PlayerMenuItem> PlayerCommands::BuildMenu() const {
    using Item = PlayerMenuItem;
    const Conditions c = Evaluate();
    const bool one = c.selected == 1;
    const bool some = c.selected >= 1;
    const bool multi = c.selected > 1;
    auto text = [](unsigned id) { return CStringEx::LoadTranslated(id); };
    std::vector<Item> menu;
    auto command = [&](std::string t, int id, bool enabled) { menu.push_back({Item::kCommand, std::move(t), id, enabled}); };
    auto separator = [&] { menu.push_back({Item::kSeparator, {}, 0, true}); };
    auto popup = [&](std::string t, bool enabled) { menu.push_back({Item::kPopupBegin, std::move(t), 0, enabled}); };
    auto popupEnd = [&] { menu.push_back({Item::kPopupEnd, {}, 0, true}); };

    popup(text(kStrCopy), true);
    command(text(kStrName), PlayerCommand(kPlayerCmdCopy, 0), one);
    command(text(kStrGlobalId), PlayerCommand(kPlayerCmdCopy, 1), one && c.ids);
    command(text(kStrAddr), PlayerCommand(kPlayerCmdCopy, 2), one && c.address);
    separator();
    command(text(64520), PlayerCommand(kPlayerCmdCopy, 3), true);
    popupEnd();

    popup(text(64521), c.ids);
    command(text(64522), PlayerCommand(kPlayerCmdDatabase, 0), c.ids);
    command(text(64523), PlayerCommand(kPlayerCmdDatabase, 1), c.ids);
    separator();
    for (size_t i = 0; i < std::size(kTypes); ++i)
        command(CStringEx::FormatTranslated(kStrSetTo, text(kTypes[i].text).c_str()),
                PlayerCommand(kPlayerCmdDatabase, int(i) + 2), c.ids);
    separator();
    command(text(64524), PlayerCommand(kPlayerCmdDatabase, 7), c.ids);
    popupEnd();

    command(text(kStrRconStatus), kPlayerCmdStatus, c.rcon);
    separator();
    command(text(multi ? 64526 : 64525), kPlayerCmdKick, some && c.rcon);

    const bool byId = c.rconOptions & kRconBanID;
    const bool byIp = c.rconOptions & kRconBanIP;
    // The strings of one player's command; the next id is the several players' one.
    auto banItem = [&](unsigned name, int base, bool conditions) {
        const std::string t = text(multi ? name + 1 : name);
        // The plain item is added only when it can be enabled. With unmet conditions the code goes
        // on to add a disabled pop-up, whatever the options say about ban times.
        if (conditions && !(c.rconOptions & kRconBanTime)) {
            command(t, base, true);
            return;
        }
        popup(t, conditions);
        // The loop counter travels inside the command number: an IP ban with row 8 is 6 + 256 x 8
        // = 2054, which Run turns back into "1 d", 1440 minutes.
        for (int row = 0; row < int(std::size(kBanTimes)); ++row)
            command(BanTimeString(kBanTimes[row]) ? text(BanTimeString(kBanTimes[row])) : kBanTimes[row].text,
                    PlayerCommand(base, row), conditions);
        popupEnd();
    };
    if (byId || byIp) {
        if (byId) banItem(64527, kPlayerCmdBanId, c.rcon && c.ids);
        if (byId) banItem(64529, kPlayerCmdBanIdKick, c.rcon && c.ids);
        if (byIp) banItem(64531, kPlayerCmdBanIp, c.rcon && c.address);
    } else {
        command(text(multi ? 64532 : 64531), kPlayerCmdBanIp, some && c.rcon && c.address);
    }
    separator();

    if (c.halfLife) {
        // One helper serves all three plug-ins because each of their command tables has the CT
        // command at 0 and the T command at 1. A new table must keep that order.
        auto changeTeam = [&](int base) {
            popup(text(64533), c.counterStrike);
            command("CT", PlayerCommand(base, 0), c.counterStrike);
            command("T", PlayerCommand(base, 1), c.counterStrike);
            popupEnd();
        };
        // Checked at the outer pop-up of each plug-in; many inner items pass plain true because
        // they cannot be reached while their parent is disabled.
        const bool admin = some && c.rcon;
        popup("Admin Mod", admin && c.adminMod);
        changeTeam(kPlayerCmdAdminMod);
        popup(text(64534), true);
        command(text(64535), PlayerCommand(kPlayerCmdAdminMod, 2), true);
        command("5 min", PlayerCommand(kPlayerCmdAdminMod, 3), true);
        command(text(64536), PlayerCommand(kPlayerCmdAdminMod, 4), true);
        popupEnd();
        popup(text(64538), true);
        command(text(64535), PlayerCommand(kPlayerCmdAdminMod, 6), true);
        command(text(64539), PlayerCommand(kPlayerCmdAdminMod, 5), true);
        popupEnd();
        command(text(64540), PlayerCommand(kPlayerCmdAdminMod, 7), true);
        command(text(64541), PlayerCommand(kPlayerCmdAdminMod, 8), true);
        popupEnd();

        popup("ClanMod", admin && c.clanMod);
        changeTeam(kPlayerCmdClanMod);
        command(text(64542), PlayerCommand(kPlayerCmdClanMod, 2), true);
        popupEnd();

        popup("AMX", admin && c.amx);
        changeTeam(kPlayerCmdAmx);
        command(text(64540), PlayerCommand(kPlayerCmdAmx, 2), true);
        popup(text(64541), c.counterStrike);
        for (int i = 0; i < int(std::size(kAmxSlaps)); ++i)
            command(kAmxSlaps[i], PlayerCommand(kPlayerCmdAmx, 3 + i), c.counterStrike);
        popupEnd();
        popupEnd();
    }
    command(text(multi ? 64544 : 64543), kPlayerCmdKickConnect, some && c.rcon);
    if (c.halfLife) command(text(64545), kPlayerCmdConsoleMessage, one && c.address);
    return menu;
}

// ------------------------------------------------------------------ commands

void PlayerCommands::Send(std::vector<std::string> commands, const char* writeCommand) {
    // Steps keep the order of the commands. Three bans with a write command give the delays 0, 0,
    // 0 and 250 ms. The write step is added whenever writeCommand is set, even if commands is
    // empty.
    std::vector<CTimedCommandSequence::Step> steps;
    steps.reserve(commands.size() + 1);
    for (std::string& c : commands) steps.push_back({0, std::move(c)});
    if (writeCommand) steps.push_back({kBanWriteDelayMs, writeCommand, true});
    sequence_.Run(std::move(steps));
}

void PlayerCommands::SendForNames(const char* fmt, bool quote) {
    std::vector<std::string> commands;
    for (const CPlayerInfo& p : Selected()) {
        // A refused name drops only that player: a note is added and the loop goes on, so the
        // others still get their command.
        if (!rconguard::IsSafeArgument(p.name)) {
            rconguard::AddNote(controller_, rconguard::RefusalNote(fmt));
            continue;
        }
        commands.push_back(Fill(fmt, quote ? "\"" + p.name + "\"" : p.name));
    }
    Send(std::move(commands), nullptr);
}

void PlayerCommands::Run(int command) {
    // Undoes PlayerCommand, which works while bases stay below 256 and indexes are not negative:
    // 1801 gives base 9 and index 7, the AMX slap with 25.
    const int base = command & 0xFF;
    const int index = command >> 8;
    switch (base) {
        case kPlayerCmdCopy: Copy(index); break;
        case kPlayerCmdDatabase: Database(index); break;
        case kPlayerCmdKick:
        case kPlayerCmdKickConnect: {
            std::vector<std::string> kicks;
            for (const CPlayerInfo& p : Selected()) kicks.push_back("/kick \"" + p.name + "\"");
            Send(std::move(kicks), nullptr);
            // The kicks are handed to the sequence before connecting starts. The callback is
            // tested because calling an empty std::function throws.
            if (base == kPlayerCmdKickConnect && connect_) connect_();
            break;
        }
        case kPlayerCmdBanId:
        case kPlayerCmdBanIdKick:
        case kPlayerCmdBanIp: Ban(base, index); break;
        case kPlayerCmdAdminMod: AdminMod(index); break;
        case kPlayerCmdClanMod: ClanMod(index); break;
        case kPlayerCmdAmx: Amx(index); break;
        case kPlayerCmdConsoleMessage: {
            const auto selected = Selected();
            CEndpoint at;
            if (dialogs_ && !selected.empty() && ParsePlayerAddress(selected.back().address.view(), at))
                dialogs_->SendConsoleMessage(std::string(selected.back().address.view()), kConsoleMessage);
            break;
        }
        case kPlayerCmdStatus: Send({"/listplayers"}, nullptr); break;
        default: break;
    }
}

void PlayerCommands::Copy(int index) {
    // Handled ahead of the selection test, since the whole table can be copied with no player or
    // several players selected.
    if (index == 3) {
        clipboard_.SetText(rows_.WholeTableText());
        return;
    }
    const auto selected = Selected();
    if (selected.size() != 1) return;
    const CPlayerInfo& p = selected.front();
    switch (index) {
        case 0: clipboard_.SetText(p.name); break;
        case 1: clipboard_.SetText(p.globalId.ToString()); break;
        case 2: clipboard_.SetText(p.address.view()); break;
        default: break;
    }
}

void PlayerCommands::Database(int index) {
    // Remembers the last selected player with a valid ID, so the editor opens once after the loop
    // instead of once per player, and not at all if nobody had one.
    std::optional<CGlobalPlayerID> last;
    for (const CPlayerInfo& p : Selected()) {
        if (!p.globalId.IsValid()) continue;
        last = p.globalId;
        if (index == 0 || index == 1) {
            database_.AddName(p.globalId, p.name, index == 1, false);
        } else if (index >= 2 && index < 2 + int(std::size(kTypes))) {
            // A player the database does not know yet is entered first, so
            // the choice is never lost.
            if (!database_.Find(p.globalId)) database_.AddName(p.globalId, p.name, false, false);
            database_.SetType(p.globalId, kTypes[index - 2].type);
        }
    }
    if (index == 7 && last && dialogs_) dialogs_->ShowPlayerIdEditorFor(*last);
}

void PlayerCommands::Ban(int base, int row) {
    if (row < 0 || row >= int(std::size(kBanTimes))) return;
    const BanTimeRow& time = kBanTimes[row];
    std::vector<std::string> commands;
    const char* write = nullptr;
    if (base == kPlayerCmdBanIp) {
        for (const CPlayerInfo& p : Selected()) {
            // The command is built from the parsed IP text rather than the list's raw text, so a
            // port is dropped. Players whose address does not parse are skipped.
            CEndpoint at;
            if (ParsePlayerAddress(p.address.view(), at))
                commands.push_back(StrFormat("/banip %s %d", at.GetIpText().c_str(), time.minutes));
        }
        // The write step for IP bans is limited to the two Half-Life kinds, whereas the ID branch
        // below adds its own for any game.
        if (time.write && IsHalfLife(State().GetGameKind())) write = "/banipwrite";
    } else {
        for (const CPlayerInfo& p : Selected()) {
            if (!p.globalId.IsValid()) continue;
            commands.push_back(StrFormat("/banid %s %d", p.globalId.ToString().c_str(), time.minutes));
            // Each ban is followed directly by the same player's kick, so two players give ban,
            // kick, ban, kick.
            if (base == kPlayerCmdBanIdKick) commands.push_back("/kick \"" + p.name + "\"");
        }
        if (time.write) write = "/banidwrite";
    }
    Send(std::move(commands), write);
}

void PlayerCommands::AdminMod(int index) {
    if (index >= 0 && index < int(std::size(kAdminModCommands))) SendForNames(kAdminModCommands[index], false);
}

void PlayerCommands::ClanMod(int index) {
    if (index >= 0 && index < int(std::size(kClanModCommands))) SendForNames(kClanModCommands[index], true);
}

void PlayerCommands::Amx(int index) {
    if (index >= 0 && index < int(std::size(kAmxCommands))) SendForNames(kAmxCommands[index], false);
}
