/*
 * Checks that a finished RCON query passes on its collected change mask once, as a server event,
 * and that the edited entry reaches the list. BoundQuery ties the controller's current entry to a
 * mask, and the host under test reads both in OnQueryFinished.
 */
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "engine/ControllerRcon.h"

namespace controllertest {
namespace {

class ControllerRconTest : public ControllerFixture {};

// The host's own part: the query objects come from the engine above it.
struct Host final : CControllerRconHost {
    using CControllerRconHost::CControllerRconHost;
    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint&) override { return nullptr; }
};

struct BoundQuery final : IRconQuery {
    explicit BoundQuery(CServerEntry& e) : entry(e) {}
    CServerEntry* BoundEntry() override { return &entry; }
    CServerState& BoundState() override { return entry.State(); }
    uint32_t& ChangeMask() override { return mask; }
    CServerEntry* FindServer(const CEndpoint&) override { return nullptr; }
    void UpdateServer(CServerEntry&, uint32_t) override {}
    void SendDatagram(std::string, const CEndpoint&) override {}
    CServerEntry& entry;
    uint32_t mask = 0;
};

TEST_F(ControllerRconTest, AFinishedQueryAnnouncesWhatItCollectedOnceThroughTheController) {
    CServerList& l = *lists.lists[0];
    l.AddServer(Answering("10.0.4.1", 27015, GameKind::HL));
    controller.SetCurrentServer(l.At(0), 0, nullptr);
    EventRecorder events;
    controller.serverSource.Connect(&events, "test");
    Host host(controller);
    // BoundQuery keeps a reference to the controller's current entry, so the password set next
    // changes that entry directly and OnQueryFinished has to carry it into the list.
    BoundQuery current(controller.GetCurrentServer());
    current.entry.rconPassword = "changed";
    current.mask = 0x30;
    // The first call announces 0x30 and uses the mask up, so the second adds no event.
    host.OnQueryFinished(current);
    host.OnQueryFinished(current);  // nothing collected since
    EXPECT_EQ(events.events, (std::vector<EventRecorder::Event>{{kEventServer, 0x30}}));
    EXPECT_EQ(l.At(0).rconPassword, "changed") << "written back into the list";
}

}  // namespace
}  // namespace controllertest
