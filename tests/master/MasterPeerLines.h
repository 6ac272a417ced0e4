#pragma once
// The fake master of tests/peers as the master tests drive it: commands,
// each acknowledged with "ok", and the lines it prints about what it
// received ("tcp <sender> <hex>", "udp ...", "hello ...").
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "support/PeerProcess.h"

namespace mastertest {

class MasterPeerLines {
public:
    explicit MasterPeerLines(testsupport::PythonPeer& peer) : peer_(peer) {}

    // Returns once the peer has carried the command out; lines it printed
    // meanwhile are kept for NextReport.
    void Command(const std::string& json) {
        ASSERT_TRUE(peer_.WriteLine(json));
        for (;;) {
            const std::string line = peer_.ReadLine();
            ASSERT_FALSE(line.empty()) << "no answer to " << json;
            ASSERT_FALSE(line.starts_with("error")) << line;
            if (line == "ok") return;
            reports_.push_back(line);
        }
    }
    // The next line about what the peer received; empty when none came.
    std::string NextReport() {
        if (!reports_.empty()) {
            std::string line = reports_.front();
            reports_.pop_front();
            return line;
        }
        for (;;) {
            std::string line = peer_.ReadLine();
            if (line != "ok") return line;
        }
    }
    // The hex of the next message the peer received.
    std::string NextMessage() {
        const std::string line = NextReport();
        return line.substr(line.rfind(' ') + 1);
    }

private:
    testsupport::PythonPeer& peer_;
    std::deque<std::string> reports_;
};

}  // namespace mastertest
