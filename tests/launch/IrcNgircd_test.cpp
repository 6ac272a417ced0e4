// The connection against a real IRC server: Debian's ngircd on 127.0.0.1
// with a configuration of the test's own (no PAM, ident or DNS).
#include <gtest/gtest.h>

#include "NgircdServer.h"
#include "launch/IrcHarness.h"
#include "launch/MIRCWindow.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using State = CIrcConnection::State;

namespace {

using ircpeer::kNgircd;
using ircpeer::Ngircd;
using ircpeer::OneConnection;

// Joined() waits for exactly the two channels set here, so change both together.
IrcConnectionSettings For(const Ngircd& server, bool tls) {
    IrcConnectionSettings s;
    s.host = tls ? "localhost" : "127.0.0.1";
    s.port = static_cast<unsigned>(tls ? server.tlsPort : server.port);
    s.tls = tls;
    if (tls) s.caFile = server.CaFile().string();
    s.nick = "qvox";
    s.channels = {"#qvox", "#other"};
    return s;
}

// Being registered is not enough: a channel enters the list only when the server reports the join.
// False after the ten seconds RunUntil allows.
bool Joined(IrcHarness& h) {
    return h.RunUntil([&] {
        return h.connection->GetState() == State::Registered && h.connection->Channels().size() == 2;
    });
}

}  // namespace

class IrcNgircd : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so a machine without the server reports
    // skipped tests and not failed ones.
    void SetUp() override {
        if (access(kNgircd, X_OK) != 0) GTEST_SKIP() << "ngircd is not installed (apt-get install ngircd)";
    }
};

TEST_F(IrcNgircd, RegistersJoinsAndSendsBytesExactlyInPlainAndTls) {
    Ngircd server;
    ASSERT_TRUE(server.Start());
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        IrcHarness h;
        h.Make(For(server, tls));
        h.connection->Start();
        ASSERT_TRUE(Joined(h)) << h.connection->StateText();
        EXPECT_EQ(h.connection->Channels(), (std::vector<std::string>{"#qvox", "#other"}));

        // One server serves both passes, so each listener has a nick of its own and cannot clash
        // with the one before. It connects to the plain port in both, even when the connection
        // under test uses TLS.
        const std::string watcher = tls ? "watcher2" : "watcher1";
        testsupport::PeerProcess listener(
            QVOX_PYTHON3_PATH, {(testsupport::SourceDir() / "tests/peers/irc_listener.py").string(),
                                std::to_string(server.port), watcher, "#qvox"});
        // The channel message reaches only those already in the channel, so the listener must have
        // joined before anything is sent.
        ASSERT_EQ(listener.ReadLine(), "joined");
        const std::string text = "PRIVMSG #qvox :\x02" "bold\x02 \x03" "4red\x0f plain";
        h.connection->Send(text);
        h.Pump();
        const std::string line = listener.ReadLine();
        ASSERT_EQ(line.rfind("PRIVMSG ", 0), 0u) << line;
        // The listener reports the received line in hex, which lets formatting codes be compared
        // byte for byte. Only the end is compared, since the server puts the sender's prefix in
        // front.
        EXPECT_TRUE(line.ends_with(testsupport::ToHex(text))) << line;
        h.connection->Stop();
    }
}

TEST_F(IrcNgircd, ACertificateFromAnotherAuthorityIsRefused) {
    Ngircd server;
    ASSERT_TRUE(server.Start());
    IrcHarness h;
    IrcConnectionSettings s = For(server, true);
    s.caFile.clear();  // the system's store does not know the test's CA
    h.Make(s);
    h.connection->Start();
    // Other failures lead to Waiting as well; it is the state text that shows the certificate was
    // the reason.
    ASSERT_TRUE(h.RunUntil([&] { return h.connection->GetState() == State::Waiting; }));
    EXPECT_NE(h.connection->StateText().find("certificate"), std::string::npos) << h.connection->StateText();
}

TEST_F(IrcNgircd, RegistersAndRejoinsAfterTheServerRestarts) {
    Ngircd server;
    ASSERT_TRUE(server.Start());
    IrcHarness h;
    h.Make(For(server, false));
    h.connection->Start();
    ASSERT_TRUE(Joined(h)) << h.connection->StateText();
    server.Stop();
    ASSERT_TRUE(h.RunUntil([&] { return h.connection->GetState() == State::Waiting; }));
    // The list has to be empty here, or the check after the restart could be met by channels from
    // the old connection.
    EXPECT_TRUE(h.connection->Channels().empty());
    ASSERT_TRUE(server.Start());
    // Retries come on the connection's own clock: a try that a server still
    // coming up turns away is followed by the next, as a real clock would.
    ASSERT_TRUE(h.RunUntil([&] {
        // The condition also does the work: whenever the connection waits, it moves the manual
        // clock to the retry and starts it. The growing delays thus cost no real time out of
        // RunUntil's ten seconds.
        if (h.connection->GetState() == State::Waiting) {
            h.clock.Advance(h.connection->RetryDelayMs());
            h.connection->RunDue();
        }
        return h.connection->GetState() == State::Registered && h.connection->Channels().size() == 2;
    })) << h.connection->StateText();
    EXPECT_EQ(h.connection->Channels(), (std::vector<std::string>{"#qvox", "#other"}));
}

TEST_F(IrcNgircd, CommandsReachTheNetworkAsALocalClientWouldSendThem) {
    Ngircd server;
    ASSERT_TRUE(server.Start());
    IrcHarness h;
    IrcConnectionSettings s = For(server, false);
    s.lineMs = 500;
    h.Make(s);
    // Declared after the harness and so destroyed before it: the directory goes first, then the
    // object it refers to, then the connection.
    OneConnection one(*h.connection);
    ScopedIrcDirectory directory(one);
    h.connection->Start();
    ASSERT_TRUE(Joined(h)) << h.connection->StateText();
    testsupport::PeerProcess listener(QVOX_PYTHON3_PATH,
                                      {(testsupport::SourceDir() / "tests/peers/irc_listener.py").string(),
                                       std::to_string(server.port), "watcher", "#qvox"});
    ASSERT_EQ(listener.ReadLine(), "joined");
    const CMIRCWindow irc(1);
    // Takes the listener's next line, checks its command word and returns the bytes decoded from
    // the hex after the first space. A wrong command fails the test but does not end it, so the
    // caller still gets the text.
    const auto next = [&](const char* command) {
        const std::string line = listener.ReadLine();
        EXPECT_EQ(line.rfind(std::string(command) + " ", 0), 0u) << line;
        return testsupport::FromHex(line.substr(line.find(' ') + 1));
    };

    ASSERT_TRUE(irc.SendCommand("/away gaming"));
    h.Pump();
    // Away is set by the server's reply and not by sending the command, so the loop has to run
    // until it comes.
    EXPECT_TRUE(h.RunUntil([&] { return h.connection->IsAway(); }));
    ASSERT_TRUE(listener.WriteLine("whois qvox"));
    EXPECT_NE(next("301").find(" qvox :gaming"), std::string::npos);

    ASSERT_TRUE(irc.SendCommand("/describe #qvox waves"));
    EXPECT_TRUE(next("PRIVMSG").ends_with("PRIVMSG #qvox :\x01" "ACTION waves\x01"));

    std::string text;
    // The running alphabet makes a lost, repeated or swapped piece show up in the comparison.
    for (int i = 0; i < 1000; ++i) text += char('A' + i % 26);
    ASSERT_TRUE(irc.SendCommand(("/msg #qvox " + text).c_str()));
    std::string received;
    // The text is too long for one IRC line and arrives as several messages. Each turn advances
    // one lineMs of 500, enough for one more queued line, and adds the piece to what came before.
    while (received.size() < text.size()) {
        h.clock.Advance(500);  // paced: let the queue go out
        h.connection->RunDue();
        h.Pump();
        const std::string line = next("PRIVMSG");
        if (line.empty()) break;
        // 15 is the length of "PRIVMSG #qvox :", so what is left is the text alone.
        received += line.substr(line.find("PRIVMSG #qvox :") + 15);
    }
    EXPECT_EQ(received, text);

    ASSERT_TRUE(irc.SendCommand("/tnick qvox2"));
    // The listener shares a channel with us, so the server tells it of the new nick. Our own
    // Nick() follows once the server's NICK line has been read.
    EXPECT_NE(next("NICK").find("NICK"), std::string::npos);
    EXPECT_TRUE(h.RunUntil([&] { return h.connection->Nick() == "qvox2"; }));
}
