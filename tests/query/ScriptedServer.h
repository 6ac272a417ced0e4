#pragma once
// A scripted game server on 127.0.0.1 (tests/peers/query_peer.py) built from
// requests and their replies, and a run of quakestat against it.
#include <initializer_list>
#include <string>
#include <vector>

#include "QueryHarness.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace querytest {

// The script of the peer: each request (a prefix of what arrives; the first
// match answers) with its replies in order.
class PeerScript {
public:
    PeerScript& Rule(const std::string& request, std::initializer_list<std::string> replies) {
        if (!rules_.empty()) rules_ += ",";
        rules_ += R"({"request": ")" + ToHex(request) + R"(", "replies": [)";
        bool first = true;
        for (const std::string& reply : replies) {
            rules_ += (first ? "" : ",") + (R"({"data": ")" + ToHex(reply) + R"("})");
            first = false;
        }
        rules_ += "]}";
        return *this;
    }
    std::string Json() const { return R"({"rules": [)" + rules_ + "]}"; }

private:
    std::string rules_;
};

// The running peer; Port() is 0 when it did not start.
class ScriptedServer {
public:
    explicit ScriptedServer(const PeerScript& script)
        : file_((testsupport::WriteFile(dir_ / "script.json", script.Json()), dir_ / "script.json")),
          peer_("query_peer.py", {file_.string()}) {
        if (peer_.Port() != 0) (void)peer_.ReadLine();  // the second port
    }
    uint16_t Port() const { return static_cast<uint16_t>(peer_.Port()); }
    CEndpoint Address() const { return Loopback(Port()); }
    // "got " and the hexadecimal bytes of the next datagram it received.
    std::string NextRequest() { return peer_.ReadLine(); }

private:
    testsupport::TempDir dir_;
    std::filesystem::path file_;
    testsupport::PythonPeer peer_;
};

// The lines quakestat printed for one server with the given arguments; empty
// when it is not installed.
inline std::vector<std::string> RunQuakestat(const std::vector<std::string>& args) {
    testsupport::PeerProcess quakestat("quakestat", args);
    std::vector<std::string> lines;
    for (std::string line = quakestat.ReadLine(); !line.empty(); line = quakestat.ReadLine()) lines.push_back(line);
    return lines;
}

}  // namespace querytest
