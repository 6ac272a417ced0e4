#pragma once
// The whole path of the program (socket, engine, controller) with one
// current server whose RCON lines reach the views, run in the program's
// steps: the console's queue and "Timer100" every 100 ms.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "../../engine/intake/WholePath.h"
#include "../../query/QueryHarness.h"
#include "model/ServerChange.h"

namespace viewtest {

class RconLiveFixture : public ::testing::Test {
protected:
    void MakeCurrent(uint16_t port, int kind, const std::string& password) {
        path.model.rcvRconData = [this](CServerState& s, CServerLogLine& l) { path.controller.OnRconData(s, l); };
        CServerUserData data;
        data.rconPassword = password;
        CServerEntry added(path.registry, controllertest::Host("127.0.0.1", port), 0, data);
        added.State().SetGameKind(kind);
        path.List().AddServer(added);
        path.controller.SetCurrentServer(path.List().At(0), kServerChangeAll, nullptr);
    }
    // Runs the program's steps until done or timeoutMs passed.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
        using Clock = std::chrono::steady_clock;
        auto next = Clock::now();
        return path.RunUntil([&] {
            if (Clock::now() >= next) {
                next += std::chrono::milliseconds(100);
                path.controller.OnTimer100();
                path.engine.Rcon().ProcessPending();
                timer100.Fire(nullptr, 0, 0);
            }
            return done();
        }, timeoutMs);
    }
    // The current server's line cache, one "kind flags: text" a line.
    std::string Console() {
        std::string text;
        for (const CServerLogLine& line : path.controller.GetCurrentServer().State().Rcon().Lines())
            text += std::to_string(line.kind) + " " + std::to_string(line.flags) + ": " + line.text + "\n";
        return text;
    }

    querytest::ShippedGames games;
    intaketest::WholePath path;
    CEventSource timer100{kEventTimer100};
};

}  // namespace viewtest
