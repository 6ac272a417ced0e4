// Player references and the chat form of log lines over arbitrary text. The
// input is split at NUL bytes into the parts of an event: a reference that
// parses keeps its groups inside the text, and Format never fails whatever
// the names, teams, arguments and widths.
// Then the same parts are datagrams of the log stream of a server with
// players and a mod: 'l' a Half-Life log answer (joined when long), 'R' the
// Source form, 'c' console text, anything else a Half-Life answer whole; the
// clock moves data[2] ms between parts and held text is taken when due. No
// stored line keeps a line feed at its end or a span outside its text, and
// held text stays under its limit. The players of a Counter-Strike server
// (or another mod) run through every bookkeeping path, and the only command
// sent is the log address. A mIRC bot relays the stored lines to a recording
// IRC connection: no relayed text adds an IRC line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzController.h"
#include "config/games/GameDef.h"
#include "launch/FakeIrc.h"
#include "launch/bot/MIRCBot.h"
#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "rcon/BoundRconQuery.h"
#include "rcon/log/LogBookkeeping.h"
#include "rcon/log/LogStream.h"
#include "support/FakeUserInterface.h"

namespace {

void CheckLines(const CServerRconData& rcon) {
    for (const CServerLogLine& line : rcon.Lines()) {
        if (!line.event) continue;
        if (line.event->prefixLength > line.text.size() || line.text.ends_with('\n')) __builtin_trap();
        const size_t length = line.GetText().size();
        for (const LogSpan& span : line.ranges)
            if (span.start < 0 || span.start > span.end || size_t(span.end) > length) __builtin_trap();
    }
}

void CheckIrcLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) __builtin_trap();
}

void FeedStream(const uint8_t* data, const std::vector<std::string_view>& parts) {
    static GameTable games;
    static platform::ManualClock clock;
    static core::ServerModelContext context = [] {
        core::ServerModelContext c(clock);
        c.gameTable = &games;
        return c;
    }();
    static const char* const kModDirs[] = {"cstrike", "frontline", "dod", "tfc"};

    CServerStateRegistry registry(context);
    CServerEntry entry(registry);
    CHostAddress address;
    address.SetEndpoint(CEndpoint(0x0100007F, 27015));
    entry.SetAddress(address, 0, false);
    CServerState& state = entry.State();
    state.SetGameKind(GameKind::HL);
    state.info.gameDir = kModDirs[data[0] % 4];
    state.rules.Add("lm_port", "27500");
    // Players for the bookkeeping: teams, one of them an RCON sender.
    const char* const players[][3] = {{"Bob", "CT", "1.2.3.4:27005"}, {"Al", "T", ""}, {"", "", ""}};
    for (const auto& [name, team, from] : players) {
        CPlayerInfo p;
        p.name = name;
        p.team = team;
        p.address = from;
        state.players.Add(p);
    }
    state.Rcon().logAddress = CEndpoint(0x0200007F, 27500);
    // Only the log address may be sent, and only to this server.
    struct Query : CBoundRconQuery, ILogStreamHost {
        using CBoundRconQuery::CBoundRconQuery;
        ILogStreamHost* LogStreamHost() override { return this; }
        void SendRconText(IRconQuery& q, std::string_view command, int origin) override {
            if (&q != this || command != "logaddress 127.0.0.2 27500" || origin != kRconOriginAutomatic)
                __builtin_trap();
        }
    } query(entry);

    // A bot on the server, in a state and with options from the first bytes.
    ServerListServices listServices(registry);
    fuzzsupport::Lists lists(listServices, 1);
    fuzzsupport::NullSender sender;
    testsupport::FakeUserInterface ui;
    fuzzsupport::App app;
    CServerController controller(ServerControllerServices(context, registry, lists, sender, ui, app));
    controller.SetCurrentServer(entry, kServerChangeAll, nullptr);
    testsupport::FakeDirectory irc;
    ScopedIrcDirectory useIrc(irc);
    CEventSource timer1000(kEventTimer1000);
    MIRCBotContext botContext(clock, controller, sender, timer1000, ui, "/nonexistent");
    botContext.sendRcon = [](CServerEntry&, std::string_view command) {
        if (command != "logaddress 127.0.0.2 27500") __builtin_trap();
    };
    MIRCBotOptions options;
    options.channel = "#c";
    options.extraSpaces = data[1] & 1;
    options.showChat = options.showTeamChat = options.protectLogAddress = data[1] & 2;
    options.showEfficiency = data[1] & 4;
    options.maxNameLength = 5 + data[1] / 8 % 28;
    g_WriteDefaultSkinFile = false;
    CMIRCBot bot(botContext, &state, CMIRCWindow(1), options);
    bot.SetState(data[0] / 4 % 5);

    CPendingLogText pending;
    for (std::string_view part : parts) {
        // An exact copy, so that a read past its end is a read past the allocation.
        const std::string rest(part.empty() ? part : part.substr(1));
        switch (part.empty() ? 0 : part[0]) {
            case 'l': OnLogAnswer(query, pending, rest, false); break;
            case 'R': OnLogAnswer(query, pending, rest, true); break;
            case 'c': ProcessConsoleText(query, rest); break;
            default: OnLogAnswer(query, pending, std::string(part), false); break;
        }
        clock.Advance(data[2]);
        for (auto& [from, text] : pending.TakeExpired(context.Tick())) ProcessConsoleText(query, text);
        const std::string* held = pending.Held(state.Address());
        if (held && held->size() >= CPendingLogText::kMaxHeld) __builtin_trap();
        timer1000.Fire(nullptr, 0, 0);
        CheckIrcLines(irc.endpoints[0].Take());
    }
    CheckLines(state.Rcon());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data + 3), size - 3);
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t end = all.find('\0', start);
        parts.push_back(all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    auto part = [&](size_t i) { return i < parts.size() ? std::string(parts[i]) : std::string(); };

    CLogPlayer player;
    if (player.Parse(parts[0])) {
        if (player.name.size() + player.team.size() > parts[0].size()) __builtin_trap();
    } else if (player.name != parts[0] || !player.team.empty() || player.uid != 0) {
        __builtin_trap();
    }

    CServerLogLine line(0, RLK_LOG, part(0), kStateNone, 0);
    line.event = std::make_unique<CLogEvent>();
    CLogEvent& e = *line.event;
    e.kind = data[0] % 60;
    e.flags = kEventFromLogStream;
    e.prefixLength = data[1];
    e.player1.Parse(part(1));
    e.player2.name = part(2);
    for (int i = 0; i < 3; ++i) e.args[i] = part(3 + size_t(i));
    e.properties.Add("text", part(6));
    int mark = 0;
    const int width = int8_t(data[2]);
    line.Format(width, width / 2, &mark);
    line.GetText();
    e.GetRestartRoundSeconds();
    CServerLogLine copy = line;
    if (copy.Format(width, -width, nullptr) != line.Format(width, -width, nullptr)) __builtin_trap();

    FeedStream(data, parts);
    return 0;
}
