#pragma once
// The two value types that carry a network peer: CEndpoint (a numeric IPv4
// address and a port) and CHostAddress (the host text a user gave, with the
// endpoint it resolved to), their text forms and archive records.
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/data/Archive.h"

// The unset or unresolved address (all bits set).
inline constexpr uint32_t kIpNone = 0xFFFFFFFF;

// The address of a dotted IPv4 text of exactly four decimal numbers, or of a
// host name looked up with the system's blocking resolver (its first IPv4
// address); kIpNone when neither gives one. The dotted text 255.255.255.255
// equals the unset value and goes to the resolver. Network byte order. When
// there is no address, *error (if given) says why.
// Blocking: only for a worker thread (HostNameLookup), and only for names
// the user gave; text from servers and files is read with ParseDottedIp or
// CEndpoint::ParseNumeric, which never look a name up.
uint32_t ResolveIpBlocking(std::string_view name, std::string* error = nullptr);
// The address of a dotted IPv4 text of four decimal numbers; false for
// anything else.
bool ParseDottedIp(std::string_view text, uint32_t& ip);

// The name of ip (network order) from the system's reverse lookup
// (getnameinfo with NI_NAMEREQD); empty with *error set when there is none.
// Blocking: only for a worker thread (HostNameLookup).
std::string ReverseResolveBlocking(uint32_t ip, std::string* error = nullptr);

// While one lives, every name ResolveIpBlocking would look up goes to the
// given function instead of the system, and every address
// ReverseResolveBlocking would look up to the reverse function (none: the
// lookup fails). Tests: a lookup that must not happen, or one that must not
// leave the machine.
class ScopedHostResolver {
public:
    using Resolver = uint32_t (*)(std::string_view name);
    using ReverseResolver = std::string (*)(uint32_t ip);
    explicit ScopedHostResolver(Resolver resolver, ReverseResolver reverse = nullptr);
    ~ScopedHostResolver();
    ScopedHostResolver(const ScopedHostResolver&) = delete;
    ScopedHostResolver& operator=(const ScopedHostResolver&) = delete;

private:
    Resolver previous_;
    ReverseResolver previousReverse_;
};

struct CEndpoint {
    // Network byte order: the first byte in memory is the first number of
    // the dotted form. kIpNone while unset.
    uint32_t ip = kIpNone;
    uint16_t port = 0;  // host byte order

    CEndpoint() = default;
    CEndpoint(uint32_t ipNetworkOrder, uint16_t portNumber) : ip(ipNetworkOrder), port(portNumber) {}
    explicit CEndpoint(const sockaddr_in& address);

    bool operator==(const CEndpoint&) const = default;

    // Family IPv4, port in network order, the rest zero.
    sockaddr_in ToSockAddr() const;
    uint32_t GetIpHostOrder() const;
    void SetIpHostOrder(uint32_t ipHostOrder);
    // Dotted text of the ip, such as 192.168.0.1.
    std::string GetIpText() const;
    // "%s:%u" of the dotted ip and the port.
    std::string Format() const;
    // ip is neither 0 nor kIpNone and the port is not 0.
    bool IsValid() const { return ip != 0 && ip != kIpNone && port != 0; }

    // Sets ip from a dotted address, or else from a lookup of the name. With
    // deferLookup a name is not looked up: ip stays kIpNone and the result is
    // true (the caller resolves it later). Otherwise true when ip came out
    // neither kIpNone nor 0, after a blocking lookup of a name: never on the
    // loop thread, never for outside text. The port is left alone.
    bool Resolve(std::string_view name, bool deferLookup);
    // SplitHostPort of the text with defaultPort, then Resolve of the host. On failure false with port 0 and ip kIpNone
    // (or 0 for a name that resolved to 0.0.0.0).
    bool Parse(std::string_view text, uint16_t defaultPort, bool deferLookup);
    // "ip[:port]" of outside text: SplitHostPort, then a dotted address other
    // than 0.0.0.0 and 255.255.255.255; never a lookup. On failure false with
    // port 0 and ip kIpNone.
    bool ParseNumeric(std::string_view text, uint16_t defaultPort);
};

struct CHostAddress {
    std::string host;     // dotted address or host name; empty when unset
    CEndpoint endpoint;   // the resolved address and the port

    // "%s:%d" of the host text and the port.
    std::string Format() const;
    sockaddr_in ToSockAddr() const { return endpoint.ToSockAddr(); }
    // The host text becomes the dotted form of the endpoint's address.
    void SetEndpoint(const CEndpoint& address);
    // Empties the host text and unsets the ip, then resolves the name into the
    // endpoint (see CEndpoint::Resolve); on success the host text becomes the
    // name. The port is left alone.
    bool SetHost(std::string_view name, bool deferLookup);
    // As CEndpoint::Parse, keeping the host text when it resolved (or was
    // deferred).
    bool Parse(std::string_view text, uint16_t defaultPort, bool deferLookup);
    // Orders by ip in host byte order, then by port, both unsigned; the host
    // text plays no part. -1, 0 or 1.
    int Compare(const CHostAddress& other) const;
    // Port not 0, host text not empty, ip neither 0 nor kIpNone.
    bool IsValid() const { return !host.empty() && endpoint.IsValid(); }
    void Clear();
};

// Splits "host[:port]" in place. Leading blanks go, the text is cut at the
// first blank after them, then at the first colon: the part after the colon
// must be decimal digits (at least one) of at most 65535, and becomes the port.
// Without a colon the port keeps the default it came in with, and the result
// is true when that default is not 0.
bool SplitHostPort(std::string& text, uint16_t& port);

// Archive records (foundation/AddressRecords.h has the byte layout).
void SerializeEndpoint(Archive& ar, CEndpoint& endpoint);
// Loading with withIp takes host text and ip as stored. Loading without it
// (older files) reads a dotted host text as the address; a host name keeps
// its text with the ip unset, for the owner to look up without blocking.
void SerializeHostAddress(Archive& ar, CHostAddress& address, bool withIp);
