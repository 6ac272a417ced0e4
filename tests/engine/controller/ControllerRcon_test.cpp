#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "engine/ControllerRcon.h"

namespace controllertest {
namespace {

class ControllerRconTest : public ControllerFixture {};

TEST_F(ControllerRconTest, QueriesAreBoundToListedServersAndAnnounceThroughTheController) {
    CServerList& l = *lists.lists[0];
    l.AddServer(Answering("10.0.4.1", 27015, GameKind::HL));
    l.AddServer(Answering("10.0.4.2", 27015, GameKind::HL));
    CControllerRconHost host(controller);

    EXPECT_EQ(host.CreateQuery(Host("10.0.9.9", 27015).endpoint), nullptr) << "not listed";
    EXPECT_EQ(host.CreateCurrentServerQuery(), nullptr) << "no current server";

    std::unique_ptr<IRconQuery> listed = host.CreateQuery(Host("10.0.4.2", 27015).endpoint);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->BoundEntry(), &l.At(1));
    EXPECT_EQ(listed->FindServer(Host("10.0.4.1", 27015).endpoint), &l.At(0));
    listed->SendDatagram("rcon", Host("10.0.4.2", 27015).endpoint);
    EXPECT_EQ(Take(), (std::vector<std::pair<std::string, int>>{{"rcon", 27015}}));

    controller.SetCurrentServer(l.At(0), 0, nullptr);
    EventRecorder events;
    controller.serverSource.Connect(&events, "test");
    std::unique_ptr<IRconQuery> current = host.CreateCurrentServerQuery();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->BoundEntry(), &controller.GetCurrentServer());
    current->BoundEntry()->rconPassword = "changed";
    current->ChangeMask() = 0x30;
    host.OnQueryFinished(*current);
    host.OnQueryFinished(*current);  // nothing collected since
    EXPECT_EQ(events.events, (std::vector<EventRecorder::Event>{{kEventServer, 0x30}}));
    EXPECT_EQ(l.At(0).rconPassword, "changed") << "written back into the list";
}

}  // namespace
}  // namespace controllertest
