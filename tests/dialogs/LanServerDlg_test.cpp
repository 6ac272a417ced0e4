// The LAN server dialog on a loopback port of its own: which requests it
// answers and with what, its counters, every way of closing it, a port in
// use, and grabs of the window.
// Before Qt: the model has fields named "slots", a word Qt defines.
#include "program/commands/AppFixture.h"
#include "dialogs/LanServerDlg.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/UiTestSupport.h"

namespace {

using apptest::kLoopback;

// A peer on loopback that sends requests and reads replies.
class Requester {
public:
    Requester() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Port 0 lets the system pick a free port, and the server's replies come back to it.
        const sockaddr_in any = CEndpoint(kLoopback, 0).ToSockAddr();
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    }
    ~Requester() { ::close(fd_); }
    // The object owns the descriptor; a copy would close it a second time.
    Requester(const Requester&) = delete;
    Requester& operator=(const Requester&) = delete;

    void Send(std::string_view bytes, uint16_t port) const {
        const sockaddr_in to = CEndpoint(kLoopback, port).ToSockAddr();
        // A datagram is sent whole or not at all, so the count has to equal the full size.
        EXPECT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  ssize_t(bytes.size()));
    }
    // The next datagram waiting; nothing when none is.
    std::optional<std::string> Take() const {
        // Large enough for the biggest reply expected here, 18 + 1380 = 1398 bytes; recv would cut
        // a longer datagram.
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // Only a negative result means that nothing waits. A datagram of length zero is a reply
        // too and comes back as an empty string.
        if (n < 0) return std::nullopt;
        return std::string(buffer, size_t(n));
    }

private:
    int fd_ = -1;
};

class LanServerDlgTest : public ::testing::Test {
protected:
    LanServerDlgTest() {
        // 10.x is this machine's network besides loopback; the rest lies outside.
        services.server.classify = [this](uint32_t ip) {
            // Counts every address looked up, also those refused; Ask uses it to notice that the
            // server has read a request.
            ++classified;
            // Addresses are kept in network byte order, so the first part of the dotted form is in
            // the top byte only after this conversion.
            const uint32_t h = ntohl(ip);
            // Lets a test turn every sender into a remote one, although all requests really come
            // from loopback.
            if (remote) return kAddressRemote;
            if (h >> 24 == 127) return kAddressLoopback;
            return h >> 24 == 10 ? kAddressLocal : kAddressRemote;
        };
        // A port of its own keeps the test apart from a real server on this machine.
        services.port = testsupport::FreeLoopbackPort();
    }

    std::unique_ptr<CQVOXLANServerDlg> Open() {
        auto dialog = std::make_unique<CQVOXLANServerDlg>(services);
        // Starts the server, so a dialog returned from here already answers on services.port.
        EXPECT_TRUE(dialog->Open());
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
    // The replies to one request, taken once the server read it.
    std::vector<std::string> Ask(std::string_view request) {
        // Waits for the lookup count, not for a reply, so the wait also ends when the server
        // decides to send nothing. The loop runs in this thread, and without RunUntil the request
        // would stay unread.
        const int before = classified;
        requester.Send(request, services.port);
        EXPECT_TRUE(app.RunUntil([&] { return classified > before; }));
        std::vector<std::string> replies;
        while (auto reply = requester.Take()) replies.push_back(*reply);
        return replies;
    }
    void AddServers(CQVOXLANServerDlg& dialog, int count) {
        // Continues after the servers of earlier calls, so no address or port repeats: 3 and then
        // 297 servers use the numbers 0 to 299.
        for (int i = added; i < added + count; ++i) {
            // All addresses lie in 10.x, which classify calls local. Odd numbers get a query port
            // of their own and even ones 0, so both forms pass through the replies.
            CServerEntry e(app.registry, apptest::Host("", htonl(0x0A000001 + uint32_t(i)), uint16_t(27960 + i)),
                           uint16_t(i % 2 ? 27000 + i : 0), CServerUserData());
            // Runs through the kinds 1 to 5, so neighbouring records differ.
            e.State().SetGameKind(i % 5 + 1);
            dialog.Server().List()->AddServer(e);
        }
        added += count;
    }

    // Declared before services, which is built from its loop, lists and timers.
    apptest::AppFixture app;
    LanServerDlgServices services{app.loop, app.ui,
                                  LanServerServices(app.controller, app.lists, app.timers.timer1000,
                                                    CurrentGameTable())};
    Requester requester;
    int classified = 0;
    int added = 0;
    bool remote = false;
    const std::string request{kLanSearchRequest};
};

TEST_F(LanServerDlgTest, AnswersRequestsWithItsListInDatagramsOfAtMost138Servers) {
    auto dialog = Open();
    CServerList* list = dialog->Server().List();
    ASSERT_NE(list, nullptr);
    // The list at index 0 was there before; the dialog adds its own behind it and makes it the
    // current one.
    EXPECT_EQ(app.controller.GetCurrentListIndex(), 1);
    EXPECT_EQ(list->displayName, "Temp Server List");
    EXPECT_TRUE(list->temporary);
    EXPECT_EQ(list->listType, CServerList::kLanSearch);
    EXPECT_TRUE(list->lanSearch.periodicSearch && list->lanSearch.autoDeleteSilent);
    EXPECT_FALSE(list->lanSearch.sendBroadcast);
    EXPECT_TRUE(list->lanSearch.localOnly);

    // An empty list: the header alone; the 17-byte form is answered too.
    EXPECT_EQ(Ask(request), std::vector<std::string>{request});
    EXPECT_EQ(Ask(request.substr(0, 17)), std::vector<std::string>{request});

    // A malformed request goes unanswered: the next reply is the good one's.
    requester.Send(request.substr(0, 17) + "\x01", services.port);
    requester.Send(request.substr(0, 16), services.port);
    EXPECT_EQ(Ask(request), std::vector<std::string>{request});

    AddServers(*dialog, 3);
    std::vector<std::string> replies = Ask(request);
    ASSERT_EQ(replies.size(), 1u);
    // The reply starts with the 18 bytes of the request, followed by 10 for each server: 18 + 3 *
    // 10 = 48.
    EXPECT_EQ(replies[0].size(), 48u);
    EXPECT_EQ(ReadLanSearchReply(replies[0], 100), dialog->Server().Records());

    // A name still waiting for its address is left out.
    CHostAddress unresolved;
    unresolved.host = "pending.example";
    unresolved.endpoint.port = 27960;
    list->AddServer(CServerEntry(app.registry, unresolved, 0, CServerUserData()));
    EXPECT_EQ(Ask(request)[0].size(), 48u);

    // Makes 300 servers with an address. They go out as 138 + 138 + 24, that is 1380, 1380 and 240
    // bytes of records behind a header in each datagram.
    AddServers(*dialog, 297);
    replies = Ask(request);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].size(), 18u + 1380u);
    EXPECT_EQ(replies[1].size(), 18u + 1380u);
    EXPECT_EQ(replies[2].size(), 18u + 240u);
    std::vector<LanServerRecord> records;
    for (const std::string& reply : replies) {
        // Every datagram repeats the header, so each can be read without the others.
        EXPECT_TRUE(reply.starts_with(request));
        for (const LanServerRecord& r : ReadLanSearchReply(reply, 100)) records.push_back(r);
    }
    ASSERT_EQ(records.size(), 300u);
    // Counts records while i counts list entries. The two drift apart at the entry without an
    // address, which has no record; otherwise the records follow the order of the list.
    size_t at = 0;
    for (size_t i = 0; i < list->Size(); ++i) {
        const CServerEntry& e = list->At(i);
        if (e.State().Address().ip == kIpNone) continue;
        EXPECT_EQ(records[at], (LanServerRecord{uint16_t(e.State().GetGameKind()), e.State().Address().ip,
                                                e.State().Address().port, e.QueryPort()}))
            << i;
        ++at;
    }
}

TEST_F(LanServerDlgTest, ListsNoServerOutsideTheLocalNetworks) {
    auto dialog = Open();
    CServerList* list = dialog->Server().List();
    // However a server got into the list, one elsewhere is never handed on.
    for (const char* dotted : {"192.0.2.7", "10.0.0.9", "8.8.8.8", "127.0.0.1"}) {
        // Added straight to the list, past any check made during a search, so the filter has to
        // work when the reply is built.
        CServerEntry e(app.registry, apptest::Host("", inet_addr(dotted), 27960), 0, CServerUserData());
        e.State().SetGameKind(1);
        list->AddServer(e);
    }
    const std::vector<std::string> replies = Ask(request);
    ASSERT_EQ(replies.size(), 1u);
    std::vector<uint32_t> listed;
    for (const LanServerRecord& r : ReadLanSearchReply(replies[0], 100)) listed.push_back(r.ip);
    // The second and the fourth address remain, in list order: one is in 10.x, the other is
    // loopback.
    EXPECT_EQ(listed, (std::vector<uint32_t>{inet_addr("10.0.0.9"), inet_addr("127.0.0.1")}));
}

TEST_F(LanServerDlgTest, CountsShowAtTheNextSecondAndRemoteSendersGetNothing) {
    auto dialog = Open();
    AddServers(*dialog, 2);
    EXPECT_EQ(Ask(request).size(), 1u);
    EXPECT_EQ(Ask(request).size(), 1u);
    // Two requests are answered already, but the fields change only with the timer.
    EXPECT_EQ(dialog->Scans()->text(), "0");
    // Runs the timer's handlers at once, so the test need not wait a second.
    app.timers.timer1000.Fire(nullptr, 0, 0);
    EXPECT_EQ(dialog->Scans()->text(), "2");
    EXPECT_EQ(dialog->Servers()->text(), "2");
    // Each second asks for a refresh pass of the servers found.
    EXPECT_TRUE(dialog->Server().List()->refreshRequested);

    // From now on the same requester counts as remote. It gets no reply, and the scan count stays
    // at 2 because a refused request is not counted.
    remote = true;
    EXPECT_TRUE(Ask(request).empty());
    app.timers.timer1000.Fire(nullptr, 0, 0);
    EXPECT_EQ(dialog->Scans()->text(), "2");
}

TEST_F(LanServerDlgTest, EveryWayOfClosingStopsTheServer) {
    // Escape, the window's close and the dialog's button reach the end by different paths, yet
    // each has to stop the server.
    const std::function<void(CQVOXLANServerDlg&)> closings[] = {
        [](CQVOXLANServerDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](CQVOXLANServerDlg& d) { d.close(); },
        [](CQVOXLANServerDlg& d) { d.findChild<QPushButton*>()->click(); },
    };
    // Each round opens on the same port again, which fails unless the round before has released
    // it.
    for (const auto& close : closings) {
        auto dialog = Open();
        CServerList* list = dialog->Server().List();
        list->saveFile = "must-stay.sl28";
        ASSERT_EQ(app.lists.GetSize(), 2);
        close(*dialog);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(dialog->Server().IsRunning());
        // Closing removes the temporary list and makes the first list current again.
        EXPECT_EQ(app.controller.GetCurrentListIndex(), 0);
        EXPECT_EQ(app.lists.GetSize(), 1);
        // A request now gets nothing.
        requester.Send(request, services.port);
        // Ask is no use here: with the server stopped no address is looked up and its wait would
        // not succeed. One pass of the loop gives a server still running the chance to answer.
        app.loop.RunOnce(10);
        EXPECT_FALSE(requester.Take().has_value());
    }
}

TEST_F(LanServerDlgTest, APortInUseIsReportedAndNothingOpens) {
    const int taken = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Holds the port on all addresses of the machine, so the dialog can't bind it whichever
    // address it uses.
    const sockaddr_in any = CEndpoint(htonl(INADDR_ANY), services.port).ToSockAddr();
    ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    CQVOXLANServerDlg dialog(services);
    // Has to return by itself: if the dialog opened, the modal loop would hold the test here.
    EXPECT_EQ(dialog.DoModal(), QDialog::Rejected);
    ::close(taken);
    EXPECT_FALSE(dialog.isVisible());
    // No temporary list is left behind when the start fails.
    EXPECT_EQ(app.lists.GetSize(), 1);
    ASSERT_EQ(app.ui.errors.size(), 1u);
    EXPECT_EQ(app.ui.errors[0], "Can't initialize UDP socket on port " + std::to_string(services.port) + ": " +
                                    CStringEx::FormatError(EADDRINUSE, true));
}

// The window is as narrow as its counters allow, but never too narrow for
// a title bar to hold its title beside the icon and buttons.
TEST_F(LanServerDlgTest, WideEnoughForItsTitle) {
    for (const uint16_t language : {CTranslator::kDefaultLanguage, uint16_t(0x0407), uint16_t(0x040C)}) {
        // Loaded before Open, because the title is in the language current when the dialog is
        // built.
        app.translator.LoadLanguage(language);
        for (const int points : {9, 11, 12}) {
            SCOPED_TRACE(testing::Message() << std::hex << language << std::dec << " " << points << " pt");
            testsupport::ScopedFont font(QFont(QStringLiteral("DejaVu Sans"), points));
            auto dialog = Open();
            const QFontMetrics metrics(dialog->font());
            // Four font heights leave room for the icon and buttons. For a title 200 pixels wide
            // in a font 16 high, the window has to be at least 200 + 64 = 264 wide and, by the
            // next check, below 400.
            EXPECT_GE(dialog->width(), metrics.horizontalAdvance(dialog->windowTitle()) + 4 * metrics.height());
            EXPECT_LT(dialog->width(), 2 * metrics.horizontalAdvance(dialog->windowTitle())) << "no wider";
        }
    }
}

TEST_F(LanServerDlgTest, GrabsInBothPalettes) {
    auto dialog = Open();
    AddServers(*dialog, 12);
    // Without this tick the fields would still show their initial counts in the grab.
    app.timers.timer1000.Fire(nullptr, 0, 0);
    EXPECT_EQ(dialog->windowTitle(), "QVOX LAN Server");
    testsupport::ForEachPaletteGrab(dialog.get(), [&](const QImage& grab, const QPalette& colours, bool dark) {
        // The counters are readable: text of the palette on their fields.
        const QLineEdit* servers = dialog->Servers();
        const QImage field = testsupport::GrabPart(grab, dialog.get(), servers);
        EXPECT_GT(testsupport::CountColor(field, colours.color(QPalette::Text), 60), 10) << dark;
        // The field has to hold four digits, more than the 12 servers of this test need.
        EXPECT_GE(servers->width(), servers->fontMetrics().horizontalAdvance("0000"));
    });
}

}  // namespace
