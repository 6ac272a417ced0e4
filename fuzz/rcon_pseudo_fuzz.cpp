// Pseudo-commands and player names from the input through the interpreter,
// with every dialect that ships and a transport that records what goes out.
// The input: a byte that picks the dialect, a byte of send flags, then parts
// split at NUL bytes: two player names, then the commands. Whatever the
// names and commands, no command that reaches a transport holds a control
// character (a line feed would add a command of the input's choosing), and
// nesting templates and scripts end.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "rcon/RconFlow.h"
#include "rcon/RconQuery.h"

namespace {

const CEndpoint kServer(0x0100007F, 27960);

void CheckCommand(std::string_view command) {
    for (const char c : command)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
}

// The command of a UDP datagram: after the password "pw", up to the end NUL.
void CheckDatagram(const std::string& bytes) {
    const bool d3 = bytes.starts_with("\xff\xffrcon");
    const std::string marker = d3 ? std::string("\0pw\0", 4) : std::string("\"pw\" ");
    const size_t at = bytes.find(marker);
    if (at == std::string::npos || bytes.back() != '\0') __builtin_trap();
    CheckCommand(std::string_view(bytes).substr(at + marker.size(), bytes.size() - at - marker.size() - 1));
}

struct Query : IRconQuery {
    explicit Query(CServerEntry& e) : entry(e) {}
    CServerEntry* BoundEntry() override { return &entry; }
    CServerState& BoundState() override { return entry.State(); }
    uint32_t& ChangeMask() override { return mask; }
    CServerEntry* FindServer(const CEndpoint&) override { return nullptr; }
    void UpdateServer(CServerEntry&, uint32_t) override {}
    void SendDatagram(std::string bytes, const CEndpoint& to) override {
        if (!(to == kServer)) __builtin_trap();
        if (!bytes.ends_with("challenge rcon")) CheckDatagram(bytes);
    }
    CServerEntry& entry;
    uint32_t mask = 0;
};

struct Host : IRconFlowHost {
    explicit Host(CServerEntry& e) : entry(e) {}
    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint& address) override {
        return address == kServer ? std::make_unique<Query>(entry) : nullptr;
    }
    bool ProcessConsoleText(IRconQuery&, std::string_view) override { return false; }
    void OnQueryFinished(IRconQuery&) override {}
    RconSendResult SendRconTcp(IRconQuery&, int, std::string_view command, int, bool) override {
        // The TCP consoles take "/connect" and "/disconnect" for themselves.
        CheckCommand(command);
        return RCON_SENT;
    }
    CServerEntry& entry;
};

// The shipped dialects without spacing (so every command goes out at once),
// and a configs folder with scripts that nest and call themselves.
struct Setup {
    Setup() {
        std::string error;
        if (!LoadGameConfigFiles(QVOX_CFG_DIR, CConfigValue(), error)) abort();
        for (RconDataDef dialect : CurrentGameTable().rconDataDefs) {
            dialect.Options &= ~uint32_t(kRconQueue);
            dialects.push_back(dialect);
        }
        if (dialects.empty()) abort();
        char folder[] = "/tmp/qvox_rcon_pseudo_XXXXXX";
        if (!mkdtemp(folder)) abort();
        configs = folder;
        std::ofstream(configs / "self.cfg") << "say a\n/exec self.cfg\n/kick Bob\n";
        std::ofstream(configs / "s.cfg") << "/say hi\r\n//raw\n/listbans\n/exec self.cfg\n/ban 1.2.3.4 5\n";
    }
    ~Setup() {
        std::error_code error;
        std::filesystem::remove_all(configs, error);
    }
    std::vector<RconDataDef> dialects;
    std::filesystem::path configs;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static Setup setup;
    static GameTable games;
    static platform::ManualClock clock;
    static core::ServerModelContext context = [] {
        core::ServerModelContext c(clock);
        c.gameTable = &games;
        return c;
    }();
    const std::string_view all(reinterpret_cast<const char*>(data + 2), size - 2);
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t end = all.find('\0', start);
        parts.push_back(all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    RconDataDef dialect = setup.dialects[data[0] % setup.dialects.size()];
    const int kind = data[0] & 0x80 ? GameKind::HL : GameKind::Q3;
    games.defs[kind].RconData = &dialect;
    CServerStateRegistry registry(context);
    CServerEntry entry(registry);
    CHostAddress address;
    address.SetEndpoint(kServer);
    entry.SetAddress(address, 0, false);
    entry.rconPassword = "pw";
    CServerState& state = entry.State();
    state.SetGameKind(kind);
    state.Rcon().challenge = 1234;
    for (size_t i = 0; i < 2 && i < parts.size(); ++i) {
        CPlayerInfo player;
        player.name = std::string(parts[i]);
        player.userId = data[1] & (1u << i) ? 0 : uint32_t(i + 7);
        player.slot = data[1] & (4u << i) ? 255 : uint8_t(i + 2);
        state.players.Add(player);
    }

    Host host(entry);
    CRconFlow flow(host, clock);
    flow.SetConfigsFolder(setup.configs);
    Query query(entry);
    for (size_t i = 2; i < parts.size(); ++i) {
        const bool force = data[1] & 0x10;
        // «//text» is the user's own raw command, sent as typed: only the
        // interpreter's output is checked.
        if ((data[1] & 0x20) || parts[i].starts_with('/'))
            flow.ExecRconConfig(query, parts[i], int(data[1] >> 6), force);
        else
            flow.SendRcon(query, "/" + std::string(parts[i]), int(data[1] >> 6), force);
        clock.Advance(100);
        flow.ProcessPending();
    }
    for (int i = 0; i < 20 && flow.QueueCount() > 0; ++i) {
        clock.Advance(1000);
        flow.ProcessPending();
    }
    games.defs[kind].RconData = nullptr;
    return 0;
}
