// The console's notes of a server that stops answering mid-session and
// answers again: once each, not for a single lost ping, not for a server
// already silent when it became current, and none without a session; and a
// script that drains meanwhile waits for the server.
#include "engine/controller/ControllerTestSupport.h"
#include "views/RconServerWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/AnswerEngine.h"
#include "model/ServerChange.h"
#include "model/ServerRconData.h"

namespace {

using controllertest::ControllerFixture;

class RconServerWatchTest : public ControllerFixture {
protected:
    RconServerWatchTest() {
        controller.SetCurrentServer(Answering("10.0.0.1", 27015, GameKind::HL), kServerChangeAll, nullptr);
        Current().State().Rcon();  // a console session
    }
    CServerEntry& Current() { return controller.GetCurrentServer(); }
    // What the query step does on a lost ping of the current server.
    void LosePing() {
        Current().State().AddPingSample(-1, context.Now());
        controller.CurrentServerPingLost(Current());
    }
    void Answer() {
        Current().State().AddPingSample(40, context.Now());
        controller.SetCurrentServer(Current(), kServerChangePing, nullptr);
    }
    std::vector<std::string> Notes() {
        std::vector<std::string> notes;
        if (const CServerRconData* rcon = Current().State().RconIfAny())
            for (const CServerLogLine& line : rcon->Lines())
                if (line.kind == RLK_NOTE) notes.push_back(line.text);
        return notes;
    }

    CRconServerWatch watch{controller};
};

const std::string kStopped = "QVOX: The server stopped answering.";
const std::string kAgain = "QVOX: The server answers again.";

TEST_F(RconServerWatchTest, SaysOnceWhenTheServerStopsAndOnceWhenItAnswersAgain) {
    // A single lost ping, answered by the next: no outage.
    LosePing();
    clock.Advance(1000);
    Answer();
    EXPECT_TRUE(Notes().empty());

    LosePing();
    clock.Advance(CRconServerWatch::kDownAfterMs);
    LosePing();
    EXPECT_EQ(Notes(), std::vector<std::string>{kStopped});
    for (int i = 0; i < 5; ++i) {
        clock.Advance(3000);
        LosePing();
    }
    controller.SetCurrentServer(Current(), kServerChangeRconText, nullptr);
    EXPECT_EQ(Notes(), std::vector<std::string>{kStopped}) << "said once";

    Answer();
    Answer();
    EXPECT_EQ(Notes(), (std::vector<std::string>{kStopped, kAgain}));
}

TEST_F(RconServerWatchTest, ASilentServerMadeCurrentOrOneWithoutASessionGetsNoNote) {
    CServerEntry silent = Answering("10.0.0.2", 27015, GameKind::HL);
    silent.State().AddPingSample(-1, context.Now() - 60000);
    silent.State().Rcon();
    controller.SetCurrentServer(silent, kServerChangeAll, nullptr);
    LosePing();
    EXPECT_TRUE(Notes().empty()) << "silent before it became current";
    Answer();
    EXPECT_EQ(Notes(), std::vector<std::string>{kAgain});

    controller.SetCurrentServer(Answering("10.0.0.3", 27015, GameKind::HL), kServerChangeAll, nullptr);
    LosePing();
    clock.Advance(CRconServerWatch::kDownAfterMs);
    LosePing();
    Answer();
    EXPECT_EQ(Current().State().RconIfAny(), nullptr) << "no console data made for the notes";
}

// A Quake 3 script draining into the current server through the engine's
// command flow, the program's 100 ms steps on a manual clock and a server
// that answers every datagram at once while it is up.
class ScriptDrainTest : public ControllerFixture {
protected:
    static constexpr int kLines = 30;

    ScriptDrainTest() {
        // The kind the fixture's answers leave, without the query configuration.
        games.defs[GameKind::Q3Comp].QuerySteps[0] = {GameQueryProtocol::Q3, QueryPortCondition::None};
        q3.RconProtocol = RconProtocol::Q3;
        q3.Options = kRconQueue;
        games.defs[GameKind::Q3Comp].RconData = &q3;
        CServerEntry server = Answering("10.0.0.9", 27960, GameKind::Q3Comp);
        server.rconPassword = "secret";
        lists.lists[0]->AddServer(server);
        controller.SetCurrentServer(*lists.lists[0]->FindServer(server.Address().endpoint.ip, 27960),
                                    kServerChangeAll, nullptr);
        const std::filesystem::path configs = settings.Dir() / "configs";
        std::filesystem::create_directories(configs);
        std::ofstream script(configs / "long.cfg");
        for (int i = 1; i <= kLines; ++i) script << "say line " << i << "\n";
        script.close();
        engine.Rcon().SetConfigsFolder(configs);
        Deliver();
    }
    CServerEntry& Current() { return controller.GetCurrentServer(); }

    // The program's step: the current server's query sub-step, then the
    // controller's "Timer100" and the console's queues; the server answers.
    void Step() {
        clock.Advance(100);
        controller.QueryCurrentServer(queryTick_++, app.mask);
        controller.OnTimer100();
        engine.Rcon().ProcessPending();
        Deliver();
    }
    // Notes what went to the server and, while it is up, answers it.
    void Deliver() {
        for (const controllertest::SentDatagram& d : std::exchange(sender.sent, {})) {
            const bool command = d.bytes.starts_with("\xff\xff\xff\xffrcon ");
            requests.push_back({clock.TickMs(), command});
            if (command) {
                std::string text = d.bytes.substr(d.bytes.find("\" ") + 2);
                if (text.ends_with('\0')) text.pop_back();
                commands.push_back(std::move(text));
            }
            if (!up || (!command && !queriesAnswered)) continue;
            const std::string answer = command ? "\xff\xff\xff\xffprint\nok\n"
                                               : "\xff\xff\xff\xffstatusResponse\n\\sv_hostname\\Arena\\mapname\\q3dm17\n";
            controller.ReceiveData(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), d.to);
        }
    }
    // The user's "/exec" of the script, between two steps.
    RconSendResult Exec() {
        const RconSendResult result = engine.Rcon().SendRconToCurrentServer("/exec long.cfg", 0, false);
        Deliver();
        return result;
    }
    // Steps until done() or ms passed; whether done() came.
    bool RunUntil(const std::function<bool()>& done, int ms) {
        for (int t = 0; t < ms; t += 100) {
            if (done()) return true;
            Step();
        }
        return done();
    }
    std::vector<std::string> Notes() {
        std::vector<std::string> notes;
        for (const CServerLogLine& line : Current().State().Rcon().Lines())
            if (line.kind == RLK_NOTE) notes.push_back(line.text);
        return notes;
    }
    std::string Console() {
        std::string text = std::to_string(requests.size()) + " requests " + std::to_string(Queued()) + " queued " +
                           std::to_string(engine.Rcon().Holds(Current().State())) + " held " +
                           std::to_string(engine.Rcon().Spaced(Current().State())) + " spaced " +
                           std::to_string(int64_t(Current().State().failingSince)) + " failing " +
                           std::to_string(controller.RconDraining(Current())) + " draining\n";
        for (const CServerLogLine& line : Current().State().Rcon().Lines()) text += std::to_string(line.kind) + ": " + testing::PrintToString(line.text) + "\n";
        return text;
    }
    std::string Requests() {
        std::string text;
        for (const Request& r : requests) text += std::to_string(r.tick) + (r.command ? " c\n" : " q\n");
        return text;
    }
    int Queued() { return engine.Rcon().GetRconQueueLength(Current().State().Address()); }
    // The shortest gap between two requests to the server from index from on.
    uint32_t ShortestGap(size_t from) const {
        uint32_t shortest = UINT32_MAX;
        for (size_t i = from + 1; i < requests.size(); ++i)
            shortest = std::min(shortest, requests[i].tick - requests[i - 1].tick);
        return shortest;
    }
    size_t Queries(size_t from) const {
        return size_t(std::count_if(requests.begin() + ptrdiff_t(from), requests.end(),
                                    [](const Request& r) { return !r.command; }));
    }

    struct Request {
        uint32_t tick;
        bool command;
    };
    RconDataDef q3{};
    CAnswerEngine engine{controller, sender, context, clock};
    CRconServerWatch watch{controller};
    bool up = true;
    bool queriesAnswered = true;
    std::vector<Request> requests;
    std::vector<std::string> commands;
    uint32_t queryTick_ = 0;
};

// The server is watched while the script drains, in slots of the commands'
// spacing; once it stops answering that is said once and the script waits,
// and it goes on where it stopped when the server answers again.
TEST_F(ScriptDrainTest, AServerThatGoesAwayMidScriptIsSaidOnceAndTheScriptWaitsForIt) {
    ASSERT_NE(Exec(), RCON_FAILED);
    ASSERT_TRUE(RunUntil([&] { return commands.size() >= 6; }, 20000)) << Console();
    EXPECT_EQ(Queries(0), 1u) << "a server that answers its commands needs no ping\n" << Requests();
    EXPECT_TRUE(Notes().empty());

    up = false;
    const size_t sentBefore = commands.size();
    ASSERT_TRUE(RunUntil([&] { return !Notes().empty(); }, 20000)) << "no note " << commands.size();
    EXPECT_EQ(Notes(), std::vector<std::string>{kStopped});
    EXPECT_GE(ShortestGap(0), uint32_t(CRconFlow::kSpacingMs)) << "the watch's pings and the commands share the "
                                                                 << "server's budget\n" << Requests();
    EXPECT_LE(commands.size() - sentBefore, 10u) << "a few seconds' worth went to nothing";
    const size_t held = commands.size();
    const int queued = Queued();
    const size_t queriesBefore = Queries(0);
    RunUntil([] { return false; }, 60000);
    EXPECT_EQ(commands.size(), held) << "the script waits";
    EXPECT_EQ(Queued(), queued);
    EXPECT_GT(Queries(0), queriesBefore + 10) << "queried as any server meanwhile";
    EXPECT_EQ(lists.lists[0]->At(0).GetPingText().substr(0, 7), "Timeout");
    EXPECT_EQ(Notes(), std::vector<std::string>{kStopped}) << "said once";

    up = true;
    const size_t back = requests.size();
    ASSERT_TRUE(RunUntil([&] { return Notes().size() == 2; }, 10000));
    EXPECT_EQ(Notes(), (std::vector<std::string>{kStopped, kAgain}));
    const size_t resumed = requests.size();
    ASSERT_TRUE(RunUntil([&] { return Queued() == 0; }, 60000)) << Queued();
    EXPECT_GT(requests.size(), back);
    EXPECT_GE(ShortestGap(resumed), uint32_t(CRconFlow::kSpacingMs));
    ASSERT_EQ(commands.size(), size_t(kLines));
    EXPECT_EQ(commands.back(), "say line 30");
    EXPECT_EQ(Notes().size(), 2u);
}

// A server that refuses queries but takes commands (some block queries) was
// silent before its script was queued: the script goes to it as before.
TEST_F(ScriptDrainTest, AServerSilentToQueriesBeforeTheScriptStillGetsItAll) {
    queriesAnswered = false;
    RunUntil([&] { return Current().State().StoppedAnswering(); }, 20000);
    ASSERT_TRUE(Current().State().StoppedAnswering());
    const size_t from = requests.size();
    ASSERT_NE(Exec(), RCON_FAILED);
    ASSERT_TRUE(RunUntil([&] { return Queued() == 0; }, kLines * 2000)) << Console();
    EXPECT_EQ(commands.size(), size_t(kLines));
    EXPECT_GE(ShortestGap(from), uint32_t(CRconFlow::kSpacingMs)) << Requests();
}

}  // namespace
