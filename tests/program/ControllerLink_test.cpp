// The link offers the controller's current server to the query scheduler
// with the application's tick and mask.
#include "program/ControllerLink.h"

#include "engine/controller/ControllerTestSupport.h"

namespace {

using controllertest::ControllerFixture;

class ControllerLinkTest : public ControllerFixture {
protected:
    core::CControllerLink link{controller, sender};
};

TEST_F(ControllerLinkTest, OffersCurrentServerWithTickAndMask) {
    app.mask = 0;  // the controller's own first query sends nothing either
    controller.SetCurrentServer(Answering("10.0.0.1", 27015, GameKind::HL), 0, nullptr);
    Take();
    link.QueryCurrentServer(0, 0);  // in the tray without traffic: nothing may run
    EXPECT_TRUE(Take().empty());
    link.QueryCurrentServer(0, 0x7F);
    std::vector<std::pair<std::string, int>> sent = Take();
    ASSERT_FALSE(sent.empty());
    for (const auto& [bytes, port] : sent) EXPECT_EQ(port, 27015);
}

TEST_F(ControllerLinkTest, DatagramsGoToTheReceiver) {
    std::string got;
    link.ReceiveData(reinterpret_cast<const uint8_t*>("abc"), 3, CEndpoint());  // none set yet: dropped
    link.SetReceiver([&](const uint8_t* d, size_t n, const CEndpoint&) { got.assign((const char*)d, n); });
    link.ReceiveData(reinterpret_cast<const uint8_t*>("hello"), 5, CEndpoint());
    EXPECT_EQ(got, "hello");
}

}  // namespace
