#pragma once
// The buddy windows over an account connection that the fake master of
// tests/peers feeds on 127.0.0.1. "Timer100" is fired by hand, so each Poll
// is one the test chose; what the connection sends is read back from the
// peer's report lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/events/TimerService.h"
#include "foundation/text/Translator.h"
#include "master/MasterConnection.h"
#include "master/MasterMessage.h"
#include "master/MasterPeerConnection.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"
#include "support/FakeUserInterface.h"
#include "support/IsolatedSettings.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"
#include "views/buddy/BuddyListBox.h"
#include "views/buddy/QtBuddyWindows.h"

namespace buddytest {

using master::BUDDY_INGAME;
using master::BUDDY_OFFLINE;
using master::BUDDY_ONLINE;

constexpr uint8_t kRandom = 0x5A;

// A buddy record as the master writes it; in game on 10.0.0.5:27015:27016.
inline std::string Record(uint32_t id, const std::string& name, uint32_t status, const std::string& away = "") {
    master::MasterWriter w;
    w.U32(id).Text(name).U32(0).U32(status).Text(away);
    if (status == BUDDY_INGAME) w.Text("HL").Text("cstrike").U32(0x0A000005).U16(27015).U16(27016).Text("de_dust");
    return w.Take();
}

inline std::string Message(uint8_t type, const std::string& fields = "") { return std::string(1, char(type)) + fields; }

struct BuddySpec {
    uint32_t id;
    std::string name;
    uint32_t status;
    std::string away;
};

inline std::string BuddyList(const std::vector<BuddySpec>& buddies) {
    std::string fields = std::string(1, '\0') + master::MasterWriter().U32(uint32_t(buddies.size())).Take();
    for (const BuddySpec& b : buddies) fields += Record(b.id, b.name, b.status, b.away);
    return Message(11, fields);
}

struct RecordingClipboard : IClipboard {
    std::vector<std::string> texts;
    bool SetText(std::string_view text) override {
        texts.emplace_back(text);
        return true;
    }
};

class BuddyListFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(peer_.Port(), 0) << "master_peer.py did not start";
        std::istringstream ports(peer_.FirstLine());
        ports >> tcpPort_;
        windows_.Attach(connection_, ui_);
        ASSERT_NO_FATAL_FAILURE(ConnectToPeer());
    }
    void TearDown() override { windows_.Detach(); }

    void Tick() { driver_.Tick(); }
    void ConnectToPeer() { driver_.Connect(tcpPort_); }
    // The master sends the messages; every Poll they need runs, and the
    // chat windows take their lines at the wakes that follow.
    void Receive(const std::vector<std::string>& messages) {
        ReceiveOnly(messages);
        for (int wake = 0; wake < 1000 && windows_.WaitingChats() > 0; ++wake) QApplication::processEvents();
    }
    // The same without a wake of the Qt loop after it.
    void ReceiveOnly(const std::vector<std::string>& messages) {
        std::string bytes;
        for (std::string m : messages) {
            master::ScrambleMessage(m, [] { return kRandom; });
            bytes += master::FrameMessage(m);
        }
        driver_.ReceiveAll(bytes);
    }
    // Writes what the senders queued and gives the hex of the messages the
    // master got, in order.
    std::vector<std::string> Sent(size_t count) {
        Tick();
        std::vector<std::string> messages;
        for (size_t i = 0; i < count; ++i) messages.push_back(lines_.NextMessage());
        return messages;
    }

    BuddyListServices Services() {
        BuddyListServices services(connection_, management_, windows_, ui_);
        services.clipboard = &clipboard_;
        services.goToAddress = [this](std::string_view text) { addresses_.emplace_back(text); };
        return services;
    }

    static CTranslator English() {
        CTranslator translator;
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        return translator;
    }

    testsupport::IsolatedSettings settings_;
    CTranslator translator_ = English();
    ScopedTranslator scopedTranslator_{translator_};
    testsupport::PythonPeer peer_{"master_peer.py"};
    int tcpPort_ = 0;
    mastertest::MasterPeerLines lines_{peer_};
    platform::PollEventLoop loop_;
    platform::ManualClock clock_;
    CEventSource timer100_{kEventTimer100};
    CEventSource management_{kEventManagement};
    testsupport::FakeUserInterface ui_;
    RecordingClipboard clipboard_;
    std::vector<std::string> addresses_;
    CQtBuddyWindows windows_;
    master::CMasterServerConnectionNew connection_{[this] {
        master::CMasterServerConnectionNew::Services s(loop_, clock_, timer100_, management_);
        s.windows = &windows_;
        s.randomByte = [] { return kRandom; };
        return s;
    }()};
    mastertest::PeerConnectionDriver driver_{connection_, loop_, timer100_, lines_};
};

}  // namespace buddytest
