// The connection against a real IRC server: Debian's ngircd on 127.0.0.1
// with a configuration of the test's own (no PAM, ident or DNS).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "launch/IrcHarness.h"
#include "launch/MIRCWindow.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using State = CIrcConnection::State;

namespace {

const char* kNgircd = "/usr/sbin/ngircd";

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

int Run(const std::string& command) { return std::system(command.c_str()); }

// An ngircd of the test's own, with a CA and a server certificate for
// "localhost" made by openssl.
class Ngircd {
public:
    Ngircd() {
        const std::string d = dir_.path().string();
        const bool made =
            Run("cd '" + d +
                "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2"
                " -subj '/CN=qvox test CA' >/dev/null 2>&1"
                " && openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=localhost"
                " >/dev/null 2>&1 && printf 'subjectAltName=DNS:localhost\\n' > ext.cnf"
                " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem"
                " -days 2 -extfile ext.cnf >/dev/null 2>&1 && chmod 644 srv.key") == 0;
        EXPECT_TRUE(made) << "openssl could not make the certificates";
        testsupport::WriteFile(dir_ / "ngircd.conf",
                               "[Global]\nName = irc.test\nInfo = qvox test\nListen = 127.0.0.1\nPorts = " +
                                   std::to_string(port) + "\nMotdPhrase = hello\n[Limits]\nMaxConnectionsIP = 0\n"
                                   "[Options]\nPAM = no\nIdent = no\nDNS = no\n[SSL]\nCertFile = " + d +
                                   "/srv.pem\nKeyFile = " + d + "/srv.key\nPorts = " + std::to_string(tlsPort) +
                                   "\n");
    }
    bool Start() {
        process_ = std::make_unique<testsupport::PeerProcess>(
            kNgircd, std::vector<std::string>{"-n", "-f", (dir_ / "ngircd.conf").string()});
        for (int i = 0; i < 300; ++i) {
            if (Accepts(port) && Accepts(tlsPort)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void Stop() { process_.reset(); }
    fs::path CaFile() const { return dir_ / "ca.pem"; }

    const int port = testsupport::FreeLoopbackPort();
    const int tlsPort = testsupport::FreeLoopbackPort();

private:
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::PeerProcess> process_;
};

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

bool Joined(IrcHarness& h) {
    return h.RunUntil([&] {
        return h.connection->GetState() == State::Registered && h.connection->Channels().size() == 2;
    });
}

// The harness's connection as connection 1 of the directory.
class OneConnection final : public IIrcDirectory {
public:
    explicit OneConnection(CIrcConnection& connection) : connection_(connection) {}
    IIrcEndpoint* Endpoint(int number) override { return number == 1 ? &connection_ : nullptr; }
    int EndpointCount() const override { return 1; }

private:
    CIrcConnection& connection_;
};

}  // namespace

class IrcNgircd : public ::testing::Test {
protected:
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

        const std::string watcher = tls ? "watcher2" : "watcher1";
        testsupport::PeerProcess listener(
            QVOX_PYTHON3_PATH, {(testsupport::SourceDir() / "tests/peers/irc_listener.py").string(),
                                std::to_string(server.port), watcher, "#qvox"});
        ASSERT_EQ(listener.ReadLine(), "joined");
        const std::string text = "PRIVMSG #qvox :\x02" "bold\x02 \x03" "4red\x0f plain";
        h.connection->Send(text);
        h.Pump();
        const std::string line = listener.ReadLine();
        ASSERT_EQ(line.rfind("PRIVMSG ", 0), 0u) << line;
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
    EXPECT_TRUE(h.connection->Channels().empty());
    ASSERT_TRUE(server.Start());
    h.clock.Advance(CIrcConnection::kFirstRetryMs);
    h.connection->RunDue();
    ASSERT_TRUE(Joined(h)) << h.connection->StateText();
    EXPECT_EQ(h.connection->Channels(), (std::vector<std::string>{"#qvox", "#other"}));
}

TEST_F(IrcNgircd, CommandsReachTheNetworkAsALocalClientWouldSendThem) {
    Ngircd server;
    ASSERT_TRUE(server.Start());
    IrcHarness h;
    IrcConnectionSettings s = For(server, false);
    s.lineMs = 500;
    h.Make(s);
    OneConnection one(*h.connection);
    ScopedIrcDirectory directory(one);
    h.connection->Start();
    ASSERT_TRUE(Joined(h)) << h.connection->StateText();
    testsupport::PeerProcess listener(QVOX_PYTHON3_PATH,
                                      {(testsupport::SourceDir() / "tests/peers/irc_listener.py").string(),
                                       std::to_string(server.port), "watcher", "#qvox"});
    ASSERT_EQ(listener.ReadLine(), "joined");
    const CMIRCWindow irc(1);
    const auto next = [&](const char* command) {
        const std::string line = listener.ReadLine();
        EXPECT_EQ(line.rfind(std::string(command) + " ", 0), 0u) << line;
        return testsupport::FromHex(line.substr(line.find(' ') + 1));
    };

    ASSERT_TRUE(irc.SendCommand("/away gaming"));
    h.Pump();
    EXPECT_TRUE(h.RunUntil([&] { return h.connection->IsAway(); }));
    ASSERT_TRUE(listener.WriteLine("whois qvox"));
    EXPECT_NE(next("301").find(" qvox :gaming"), std::string::npos);

    ASSERT_TRUE(irc.SendCommand("/describe #qvox waves"));
    EXPECT_TRUE(next("PRIVMSG").ends_with("PRIVMSG #qvox :\x01" "ACTION waves\x01"));

    std::string text;
    for (int i = 0; i < 1000; ++i) text += char('A' + i % 26);
    ASSERT_TRUE(irc.SendCommand(("/msg #qvox " + text).c_str()));
    std::string received;
    while (received.size() < text.size()) {
        h.clock.Advance(500);  // paced: let the queue go out
        h.connection->RunDue();
        h.Pump();
        const std::string line = next("PRIVMSG");
        if (line.empty()) break;
        received += line.substr(line.find("PRIVMSG #qvox :") + 15);
    }
    EXPECT_EQ(received, text);

    ASSERT_TRUE(irc.SendCommand("/tnick qvox2"));
    EXPECT_NE(next("NICK").find("NICK"), std::string::npos);
    EXPECT_TRUE(h.RunUntil([&] { return h.connection->Nick() == "qvox2"; }));
}
