/*
 * Builds a complete controller from fakes, so that tests can move time by hand and read back what
 * the controller did. ControllerRig wires the parts together, and ControllerFixture adds a
 * language, a game table and two lists. Datagrams gather in RecordingSender until Take() empties
 * it, and events gather in EventRecorder until a test clears them.
 */
#pragma once
// A controller with its lists, a manual clock, a scripted user interface, a
// sender that records datagrams instead of sending them and a game table of
// its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "foundation/text/Translator.h"
#include "query/QueryPackets.h"
#include "support/FakeUserInterface.h"
#include "support/HostAddress.h"
#include "support/IsolatedSettings.h"

namespace controllertest {

using testsupport::Host;

struct SentDatagram {
    std::string bytes;
    CEndpoint to;
};

class RecordingSender : public CQuerySender {
public:
    void Send(std::string_view bytes, const CEndpoint& destination) override {
        // The bytes are copied because a string_view does not own them and the caller's buffer may
        // be gone when the test looks.
        sent.push_back({std::string(bytes), destination});
    }
    std::vector<SentDatagram> sent;
};

class VectorLists : public IServerListCollection {
public:
    explicit VectorLists(const ServerListServices& services) : services_(services) {}
    size_t GetCount() const override { return lists.size(); }
    CServerList& GetAt(size_t index) override { return *lists.at(index); }
    void LoadAll() override {}
    std::vector<std::string> SaveAll() override {
        for (auto& l : lists) l->Save();
        return {};
    }
    void RemoveAt(size_t index, bool deleteFiles) override {
        // Files are deleted first, since erase destroys the list that knows them.
        if (deleteFiles) lists.at(index)->DeleteFiles();
        lists.erase(lists.begin() + ptrdiff_t(index));
    }
    CServerList& Add() {
        lists.push_back(std::make_unique<CServerList>(services_));
        return *lists.back();
    }
    // Held by pointer so that a CServerList& stays valid when the vector grows or another list is
    // removed; tests keep such references across both.
    std::vector<std::unique_ptr<CServerList>> lists;

private:
    const ServerListServices& services_;
};

class FakeApp : public IControllerApp {
public:
    uint32_t GetActivityMask() const override { return mask; }
    void ResetQueryTick() override { ++queryTickResets; }
    void RunRconPending() override { ++rconRuns; }
    uint32_t mask = 0x2F;
    int queryTickResets = 0;
    int rconRuns = 0;
};

// Records every event of the sources it listens to.
class EventRecorder : public CEventListener {
public:
    struct Event {
        int source;
        intptr_t a;
        bool operator==(const Event&) const = default;
    };
    // The third argument is dropped, so comparisons cover the source and the first value.
    void OnEvent(int sourceId, intptr_t a, intptr_t) override { events.push_back({sourceId, a}); }
    std::vector<Event> events;
};

// A controller and what it needs on a manual clock, for benchmarks and
// harnesses that hold it as a member.
struct ControllerRig {
    testsupport::IsolatedSettings settings;
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    testsupport::FakeUserInterface ui;
    ServerListServices listServices{registry};
    VectorLists lists{listServices};
    RecordingSender sender;
    FakeApp app;
    ServerControllerServices services{context, registry, lists, sender, ui, app};
    // Members are built in the order declared and destroyed in reverse. The controller comes last
    // because services refers to what stands above it.
    CServerController controller{services};
};

class ControllerFixture : public ::testing::Test, protected ControllerRig {
protected:
    ControllerFixture() {
        // The rig's controller already exists when this body runs, so the language and game table
        // are in place before its first call but not during its construction.
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        context.gameTable = &games;
        clock.SetTick(1'000'000);
        games.defs[GameKind::HL].QuerySteps[0] = {GameQueryProtocol::HL, QueryPortCondition::None};
        games.defs[GameKind::UT2003].QuerySteps[0] = {GameQueryProtocol::UT2003, QueryPortCondition::None};
        games.defs[GameKind::BF1942].QuerySteps[0] = {GameQueryProtocol::GS, QueryPortCondition::None};
        // Set before the first Add(), because VectorLists hands these services to each list it
        // creates.
        listServices.workDir = settings.Dir();
        lists.Add().displayName = "Custom";
        lists.Add().displayName = "Second";
    }

    // An entry whose state answered just now, so it is not probed.
    CServerEntry Answering(const char* dotted, uint16_t port, int kind, uint16_t queryPort = 0) {
        CServerEntry e(registry, Host(dotted, port), queryPort, CServerUserData());
        e.State().SetGameKind(kind);
        // The state belongs to the registry and is found by endpoint, so it outlives this local
        // entry and is shared with other entries for the same address.
        e.State().infoTime = context.Now();
        return e;
    }
    // (row-identifying bytes, port) of each datagram sent, then forgets them.
    std::vector<std::pair<std::string, int>> Take() {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& d : sender.sent) out.emplace_back(d.bytes, d.to.port);
        sender.sent.clear();
        return out;
    }
    static std::pair<std::string, int> Row(int row, int port) { return {std::string(GetQueryPacket(row)), port}; }

    CTranslator translator;
    ScopedTranslator useTranslator{translator};
    GameTable games;
};

}  // namespace controllertest
