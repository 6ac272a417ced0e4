/*
 * Gives tests a real IRC server to talk to, with a plain and a TLS port. Building the server
 * object picks both ports, makes the certificates and writes the configuration; the process runs
 * only from a successful Start, which returns once both ports accept connections. A client that
 * checks the server's certificate needs the CA file from the same object. The directory class
 * beside it lets code that looks connections up by number find the test's own.
 */
#pragma once
// Debian's ngircd on 127.0.0.1 with a configuration of the test's own (no
// PAM, ident or DNS), and a harness connection as the program's connection 1.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launch/irc/IrcConnection.h"
#include "launch/irc/IrcDirectory.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace ircpeer {

namespace fs = std::filesystem;

inline constexpr const char* kNgircd = "/usr/sbin/ngircd";

// Connects and closes again at once, so the server sees a short connection that sends nothing. If
// no socket can be made, connect fails on the bad descriptor and the answer is false.
inline bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

inline int Run(const std::string& command) { return std::system(command.c_str()); }

// An ngircd of the test's own, with a CA and a server certificate for
// "localhost" made by openssl.
class Ngircd {
public:
    // The ports and the folder are members with initializers, so they are ready before this body
    // runs. The shell steps are joined by &&, so the first failure ends the chain and is reported
    // by the check below.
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
        // Stop a running server before starting it again: the new process is made before the
        // assignment lets go of the old one, which would still hold both ports.
        process_ = std::make_unique<testsupport::PeerProcess>(
            kNgircd, std::vector<std::string>{"-n", "-f", (dir_ / "ngircd.conf").string()});
        // 300 rounds with a pause of 50 ms give the server about 15 seconds.
        for (int i = 0; i < 300; ++i) {
            if (Accepts(port) && Accepts(tlsPort)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::string said;  // ngircd logs to stdout when it runs in the foreground
        for (std::string line; !(line = process_->ReadLine(100)).empty();) said += line + "\n";
        ADD_FAILURE() << "ngircd did not listen on " << port << " and " << tlsPort << ":\n" << said;
        return false;
    }
    // Folder, certificates and ports stay, so a later Start brings up the same server.
    void Stop() { process_.reset(); }
    fs::path CaFile() const { return dir_ / "ca.pem"; }

    const int port = testsupport::FreeLoopbackPort();
    const int tlsPort = testsupport::FreeLoopbackPort();

private:
    // Declared before the process and so destroyed after it: the server is gone before its
    // configuration and keys are.
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::PeerProcess> process_;
};

// The harness's connection as connection 1 of the directory.
class OneConnection final : public IIrcDirectory {
public:
    // Keeps a reference and owns nothing, so the connection must outlive this object. Numbers
    // count from 1; any other gives null.
    explicit OneConnection(CIrcConnection& connection) : connection_(connection) {}
    IIrcEndpoint* Endpoint(int number) override { return number == 1 ? &connection_ : nullptr; }
    int EndpointCount() const override { return 1; }

private:
    CIrcConnection& connection_;
};

}  // namespace ircpeer
