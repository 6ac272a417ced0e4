#pragma once
// Route probes without privileges: datagrams with a growing time-to-live,
// and the routers' "time exceeded" errors read back from the socket's own
// error queue (IP_RECVERR), so only this socket's replies are ever seen.
//
// Two kinds: ICMP echo requests on an ICMP datagram socket, which the system
// allows to the groups of net.ipv4.ping_group_range (the kernel sets the
// identifier and checksum and hands this socket only its own echo replies);
// and, where that is refused, UDP datagrams to port 33434 + hop index, as
// tracepath sends them, the target saying "port unreachable" when reached.
// Probe of hop index i leaves with time-to-live i + 1.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class ProbeTransport {
public:
    enum class Kind { None, IcmpEcho, Udp };
    static constexpr uint16_t kUdpBasePort = 33434;

    struct Reply {
        bool reached = false;  // else a router's "time exceeded"
        uint32_t from = 0;     // network order
        uint16_t sequence = 0;
        bool sequenceKnown = false;
        int hopIndex = -1;  // from the UDP destination port; -1 for ICMP
    };

    ProbeTransport() = default;
    ~ProbeTransport();
    ProbeTransport(const ProbeTransport&) = delete;
    ProbeTransport& operator=(const ProbeTransport&) = delete;

    // Opens kind; false with *error set when the system refuses it.
    bool Open(Kind kind, std::string* error = nullptr);
    // ICMP echo where allowed, else UDP; None when neither opens.
    Kind OpenBest(std::string* error = nullptr);
    void Close();

    Kind GetKind() const { return kind_; }
    int Fd() const { return fd_; }

    // Sends the probe of hopIndex carrying sequence to target (network
    // order). A time-to-live the system refuses goes into *ttlError and the
    // probe still goes; false when sending failed (*error says why).
    bool Send(uint32_t target, uint16_t sequence, int hopIndex, std::string* ttlError, std::string* error);
    // Reads every waiting reply and error and gives each that answers a
    // probe to fn; anything else is dropped.
    void Drain(const std::function<void(const Reply&)>& fn);

    // The sequence of an ICMP echo header (our byte order, little-endian)
    // when the bytes hold one of type; the parsers of what the socket gives.
    static bool ReadEchoSequence(std::string_view bytes, uint8_t type, uint16_t& sequence);
    // The sequence a UDP probe carried; false when the router quoted too little.
    static bool ReadUdpSequence(std::string_view payload, uint16_t& sequence);

private:
    bool DrainErrors(const std::function<void(const Reply&)>& fn);

    Kind kind_ = Kind::None;
    int fd_ = -1;
};
