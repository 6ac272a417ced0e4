#pragma once
// The bot windows' tests: a controller with Counter-Strike servers the bots
// can run for, two recording IRC connections and the bot list.
#include <filesystem>
#include <string>
#include <vector>

#include "FakeIrc.h"
#include "engine/controller/ControllerTestSupport.h"
#include "foundation/settings/RegistrySettings.h"
#include "launch/bot/BotSkin.h"
#include "launch/bot/MIRCBotList.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"

namespace testsupport {

class BotWindowFixture : public controllertest::ControllerFixture {
protected:
    BotWindowFixture() {
        g_WriteDefaultSkinFile = false;
        clock.SetNow(platform::kUnixEpochMs1601 + int64_t(1768478400) * 1000);
        options.channel = "#clan";
        games.defs[GameKind::HL].RconData = &rconDialect;
        games.defs[GameKind::Q3].RconData = &rconDialect;
    }
    ~BotWindowFixture() override { g_WriteDefaultSkinFile = true; }

    // A Half-Life server of the mod, listed and made current, whose log
    // came just now. (A mod is detected once per state: one port each.)
    CServerState& Server(const char* gameDir, uint16_t port, const char* name, int kind = GameKind::HL) {
        CServerEntry entry = Answering("127.0.0.1", port, kind);
        CServerState& state = entry.State();
        state.info.gameDir = gameDir;
        state.info.name = name;
        state.Rcon().lastLogTime = clock.NowMs1601();
        controller.AddServer(entry);
        controller.SetCurrentServer(entry, kServerChangeAll, nullptr);
        return entry.State();
    }
    MIRCBotContext Context() {
        MIRCBotContext context(clock, controller, sender, timer1000, ui, settings.Dir());
        return context;
    }
    // Every line the first connection was given since the last call.
    std::vector<std::string> Sent() { return directory.endpoints[0].Take(); }
    static size_t Count(const std::vector<std::string>& lines, const std::string& text) {
        size_t n = 0;
        for (const std::string& line : lines) n += line.find(text) != std::string::npos;
        return n;
    }

    const RconDataDef rconDialect{"HL", RconProtocol::HL, 0, nullptr, 0, {}};
    FakeDirectory directory;
    ScopedIrcDirectory scoped{directory};
    CEventSource timer1000{kEventTimer1000};
    MIRCBotOptions options;
};

}  // namespace testsupport
