/*
 * Turns text into IPv4 addresses and back for the two peer types. Text with a port passes through
 * SplitHostPort, then the host goes to ParseDottedIp; a host that gives no usable dotted address
 * reaches ResolveIpBlocking, unless the caller defers the lookup or accepts only numbers.
 * Addresses stay in network byte order and ports in host order until a socket address or a
 * host-order value is asked for. The endpoint parsers drop the old address before they start, so a
 * failure does not leave it behind. Two process-wide function pointers divert lookups while a
 * ScopedHostResolver lives.
 */
#include "foundation/net/Endpoint.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>

#include "foundation/data/AddressRecords.h"
#include "foundation/text/Str.h"

// Writes ip only on success, so a caller's preset kIpNone survives a refusal. The limit of 15 is
// the length of the longest form, 255.255.255.255.
bool ParseDottedIp(std::string_view text, uint32_t& ip) {
    // inet_pton takes exactly four decimal numbers; copy so that the text
    // ends where the view does (an embedded zero byte must not cut it short).
    if (text.empty() || text.size() > 15 || text.find('\0') != std::string_view::npos) return false;
    const std::string copy(text);
    in_addr address{};
    if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return false;
    ip = address.s_addr;
    return true;
}

namespace {
// Null means the system is asked. Atomic because lookups belong on worker threads while another
// thread may install or remove a resolver.
std::atomic<ScopedHostResolver::Resolver> g_resolver{nullptr};
std::atomic<ScopedHostResolver::ReverseResolver> g_reverse{nullptr};
}  // namespace

// Keeps what was installed before, so scopes can nest; they must end in reverse order for the
// right functions to come back.
ScopedHostResolver::ScopedHostResolver(Resolver resolver, ReverseResolver reverse)
    : previous_(g_resolver.exchange(resolver)), previousReverse_(g_reverse.exchange(reverse)) {}

ScopedHostResolver::~ScopedHostResolver() {
    g_resolver.store(previous_);
    g_reverse.store(previousReverse_);
}

std::string ReverseResolveBlocking(uint32_t ip, std::string* error) {
    std::string name;
    // The forward resolver alone decides that the system is bypassed, so a scope without a reverse
    // function makes reverse lookups fail with "No name".
    if (g_resolver.load()) {
        // A test's resolver is in place: the system is never asked.
        if (const ScopedHostResolver::ReverseResolver reverse = g_reverse.load()) name = reverse(ip);
        if (name.empty() && error) *error = "No name";
        return name;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ip;
    char host[NI_MAXHOST];
    const int status = getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                                   nullptr, 0, NI_NAMEREQD);
    if (status == 0) return host;
    if (error) *error = gai_strerror(status);
    return name;
}

uint32_t ResolveIpBlocking(std::string_view name, std::string* error) {
    uint32_t ip = kIpNone;
    if (ParseDottedIp(name, ip) && ip != kIpNone) return ip;
    // A zero byte would end the text at c_str() and look up a shorter, different name.
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        if (error) *error = "Invalid host name";
        return kIpNone;
    }
    // Loaded once, so the function tested is the function called even if the scope ends in
    // between.
    if (const ScopedHostResolver::Resolver resolver = g_resolver.load()) {
        ip = resolver(name);
        if (ip == kIpNone && error) *error = "No IPv4 address";
        return ip;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address
    addrinfo* found = nullptr;
    const std::string host(name);
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        if (error) *error = gai_strerror(rc);
        return kIpNone;
    }
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            ip = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    freeaddrinfo(found);
    if (ip == kIpNone && error) *error = "No IPv4 address";
    return ip;
}

CEndpoint::CEndpoint(const sockaddr_in& address)
    : ip(address.sin_addr.s_addr), port(ntohs(address.sin_port)) {}

sockaddr_in CEndpoint::ToSockAddr() const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = ip;
    return address;
}

uint32_t CEndpoint::GetIpHostOrder() const { return ntohl(ip); }

void CEndpoint::SetIpHostOrder(uint32_t ipHostOrder) { ip = htonl(ipHostOrder); }

std::string CEndpoint::GetIpText() const {
    char text[INET_ADDRSTRLEN];
    in_addr address{};
    address.s_addr = ip;
    return inet_ntop(AF_INET, &address, text, sizeof text) ? std::string(text) : std::string();
}

std::string CEndpoint::Format() const { return StrFormat("%s:%u", GetIpText().c_str(), unsigned(port)); }

bool CEndpoint::Resolve(std::string_view name, bool deferLookup) {
    ip = kIpNone;
    uint32_t dotted = kIpNone;
    if (ParseDottedIp(name, dotted) && dotted != kIpNone) {
        ip = dotted;
    } else if (deferLookup) {
        // True with ip still kIpNone: a caller that defers must test the ip, not the result,
        // before connecting.
        return true;
    } else {
        ip = ResolveIpBlocking(name);
    }
    return ip != kIpNone && ip != 0;
}

bool CEndpoint::Parse(std::string_view text, uint16_t defaultPort, bool deferLookup) {
    ip = kIpNone;
    port = 0;
    std::string host(text);
    uint16_t number = defaultPort;
    if (!SplitHostPort(host, number)) return false;
    // The port is stored only after this succeeds, so a refused host leaves it 0.
    if (!Resolve(host, deferLookup)) return false;
    port = number;
    return true;
}

bool CEndpoint::ParseNumeric(std::string_view text, uint16_t defaultPort) {
    ip = kIpNone;
    port = 0;
    std::string host(text);
    uint16_t number = defaultPort;
    uint32_t dotted = kIpNone;
    if (!SplitHostPort(host, number) || !ParseDottedIp(host, dotted) || dotted == 0 || dotted == kIpNone) return false;
    ip = dotted;
    port = number;
    return true;
}

std::string CHostAddress::Format() const { return StrFormat("%s:%d", host.c_str(), int(endpoint.port)); }

void CHostAddress::SetEndpoint(const CEndpoint& address) {
    endpoint = address;
    host = address.GetIpText();
}

// The host text is cleared before name is read, so name must not be a view of this object's own
// host.
bool CHostAddress::SetHost(std::string_view name, bool deferLookup) {
    host.clear();
    if (!endpoint.Resolve(name, deferLookup)) return false;
    host.assign(name);
    return true;
}

bool CHostAddress::Parse(std::string_view text, uint16_t defaultPort, bool deferLookup) {
    host.clear();
    endpoint = CEndpoint();
    std::string name(text);
    uint16_t number = defaultPort;
    if (!SplitHostPort(name, number)) return false;
    if (!SetHost(name, deferLookup)) return false;
    endpoint.port = number;
    return true;
}

int CHostAddress::Compare(const CHostAddress& other) const {
    const uint32_t a = endpoint.GetIpHostOrder();
    const uint32_t b = other.endpoint.GetIpHostOrder();
    if (a != b) return a < b ? -1 : 1;
    if (endpoint.port != other.endpoint.port) return endpoint.port < other.endpoint.port ? -1 : 1;
    return 0;
}

void CHostAddress::Clear() {
    host.clear();
    endpoint = CEndpoint();
}

// "  host:8000 note" becomes "host" with port 8000. When the port is refused, text has still been
// cut at the colon but port keeps its incoming value.
bool SplitHostPort(std::string& text, uint16_t& port) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    size_t start = 0;
    while (start < text.size() && isBlank(text[start])) ++start;
    size_t end = start;
    while (end < text.size() && !isBlank(text[end])) ++end;
    text = text.substr(start, end - start);

    const size_t colon = text.find(':');
    if (colon == std::string::npos) return port != 0;
    const std::string_view digits = std::string_view(text).substr(colon + 1);
    bool ok = !digits.empty();
    unsigned number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        // The cap keeps the next step at 655369 or less, so a long run of digits cannot wrap round
        // to a valid port.
        number = std::min(number * 10 + unsigned(c - '0'), 65536u);  // saturates past the range
    }
    ok = ok && number <= 65535;
    text.resize(colon);
    if (ok) port = static_cast<uint16_t>(number);
    return ok;
}

void SerializeEndpoint(Archive& ar, CEndpoint& endpoint) {
    SerializeEndpointRecord(ar, endpoint.ip, endpoint.port);
}

void SerializeHostAddress(Archive& ar, CHostAddress& address, bool withIp) {
    std::string host = address.host;
    uint32_t ip = address.endpoint.ip;
    uint16_t port = address.endpoint.port;
    SerializeHostAddressRecord(ar, host, ip, port, withIp);
    if (ar.IsStoring()) return;
    address.endpoint.port = port;
    if (withIp) {
        address.host = std::move(host);
        address.endpoint.ip = ip;
    } else if (!address.SetHost(host, true)) {
        // Keep the text as it stands: refused today, it must not be erased
        // from the list for good.
        address.host = std::move(host);
    }
}
