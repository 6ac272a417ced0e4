#pragma once
// What the packet capture saw, applied on the loop thread: each batch of
// captured datagrams is parsed by the query engine; every answer whose game
// it recognises finds or adds its server in the capture's list and updates
// it there, as an answer to our own query would. The program's own LAN
// search broadcasts are counted; every other broadcast is dropped.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/capture/CaptureFrame.h"

struct ServerListQueryServices;
class CServerEntry;

// One row of the capture's statistics: row 0 the LAN scans, row i game i.
struct CaptureCounts {
    int servers = 0;
    int64_t packets = 0;
    int64_t traffic = 0;  // payload bytes plus the headers of the frame
};

class CCaptureDrain {
public:
    // Ethernet (14), IPv4 (20) and UDP (8) headers.
    static constexpr int kFrameOverhead = 42;
    // The program's own UDP ports: a broadcast from them is a LAN search.
    static constexpr uint16_t kFirstOwnPort = 7130;
    static constexpr uint16_t kLastOwnPort = 7139;
    // An answer to our own query this recent vouches for a server.
    static constexpr int64_t kConfirmedAgeMs = 300000;
    enum Column : int { kColCount, kColPackets, kColTraffic, kColBandwidth, kCountColumns };

    // Servers go into the list at listIndex of the controller's collection;
    // one row per game of a table of gameCount games.
    CCaptureDrain(const ServerListQueryServices& services, int listIndex, size_t gameCount);

    void Drain(const std::vector<CCapturedDatagram>& batch);
    const std::vector<CaptureCounts>& Counts() const { return counts_; }

    // "Count", "Pkt Count", "Traffic" and "Ø Bandwidth" of a row, the last
    // as bytes a second since the capture started elapsedMs ago.
    static std::array<std::string, kCountColumns> CountTexts(const CaptureCounts& counts, int64_t elapsedMs);

private:
    void TakeAnswer(const CCapturedDatagram& datagram);
    // Outside our networks, the master hears of a server only once a query
    // of our own confirmed it: a passing answer names any address.
    void ReportConfirmed(CServerEntry& entry);

    const ServerListQueryServices& services_;
    int listIndex_;
    std::vector<CaptureCounts> counts_;
};
