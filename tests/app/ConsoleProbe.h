#pragma once
// Reading the program that the probe watches with QVOX_PROBE_CONSOLE=1
// (WindowProbe.cpp) while tests/peers/print_flood_peer.py floods it: the
// probe's reports, and waits that keep taking them so that the program never
// blocks on a full stderr pipe.
#include <cstdio>
#include <sstream>
#include <string>

#include "ProgramProcess.h"
#include "support/PeerProcess.h"

namespace apptest {

// The last "Console" report; -1 in each field when none.
struct ConsoleReport {
    long long lines = -1, bytes = -1, rssKb = -1;
};

inline ConsoleReport LastConsoleReport(const std::string& err) {
    ConsoleReport last;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        ConsoleReport r;
        if (sscanf(line.c_str(), "Console %lld lines %lld bytes rss %lld kB", &r.lines, &r.bytes, &r.rssKb) == 3)
            last = r;
    }
    return last;
}

// The last "Step max" report: the loop's longest step in wall and CPU time;
// false when none.
inline bool LongestStep(const std::string& err, long long& wallUs, long long& cpuUs) {
    const size_t at = err.rfind("Step max ");
    return at != std::string::npos && sscanf(err.c_str() + at, "Step max %lld us %lld us cpu", &wallUs, &cpuUs) == 2;
}

// The peer's next line (empty after timeoutMs), the program's reports taken meanwhile.
inline std::string PeerLine(testsupport::PythonPeer& peer, Program& program, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (std::string line = peer.ReadLine(50); !line.empty()) return line;
        program.Pump(50);
    }
    return {};
}

// Takes the program's reports until quietMs pass without one, at most 5 minutes.
inline void Settle(Program& program, int quietMs) {
    for (int quiet = 0, i = 0; quiet < quietMs && i < 3000; ++i) {
        const size_t before = program.Stderr().size();
        program.Pump(100);
        quiet = program.Stderr().size() == before ? quiet + 100 : 0;
    }
}

}  // namespace apptest
