#pragma once
// A fake peer (server or client) that a test runs as a child process: its
// stdin and stdout are pipes to the test. Peers end when their stdin closes,
// so one never outlives a test that crashed.
#include <string>
#include <vector>

namespace testsupport {

class PeerProcess {
public:
    // Starts program (searched in $PATH when it has no '/') with args.
    // IsRunning() tells whether that worked.
    PeerProcess(const std::string& program, const std::vector<std::string>& args);
    // Closes the peer's stdin, then ends it (SIGTERM after a second) and reaps it.
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool IsRunning() const { return pid_ > 0; }

    // One line of the peer's stdout without its line feed; empty when none
    // came within timeoutMs or the peer closed its stdout.
    std::string ReadLine(int timeoutMs = 10000);
    // Writes text and a line feed to the peer's stdin; false when that failed.
    bool WriteLine(const std::string& text);

private:
    int pid_ = -1;
    int toPeer_ = -1;
    int fromPeer_ = -1;
    std::string pending_;
};

// Runs a peer script of tests/peers with Python 3 and reads the port it
// listens on from its first line; 0 when it did not start.
class PythonPeer {
public:
    explicit PythonPeer(const std::string& script, const std::vector<std::string>& args = {});
    int Port() const { return port_; }
    // The whole first line, for a peer that prints more than one port there.
    const std::string& FirstLine() const { return firstLine_; }
    // The next line the peer printed after its port (see PeerProcess).
    std::string ReadLine(int timeoutMs = 10000) { return process_.ReadLine(timeoutMs); }
    // A command line to the peer's stdin (see PeerProcess).
    bool WriteLine(const std::string& text) { return process_.WriteLine(text); }

private:
    PeerProcess process_;
    int port_ = 0;
    std::string firstLine_;
};

}  // namespace testsupport
