/*
 * Checks the parsing, formatting, comparison and storage of network addresses. SplitHostPort
 * separates text into host and port, CEndpoint turns the host into an IPv4 address, and
 * CHostAddress keeps the host text beside its endpoint. An endpoint holds its ip in network byte
 * order and its port in host order, and kIpNone marks an address that is not known, as after a
 * deferred lookup. The archive tests pin the exact stored bytes, so a change of layout shows even
 * when storing and loading still agree.
 */
#include "foundation/net/Endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

// Host names in these tests are either deferred, "localhost" (answered from
// the hosts file) or refused before any lookup, so nothing reaches a DNS server.

namespace {
// The result is in network byte order, as CEndpoint stores it. A mistyped address fails the test
// and yields 0, because the expectation does not stop the function.
uint32_t Ip(const char* dotted) {
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, dotted, &a), 1) << dotted;
    return a.s_addr;
}

// Runs body against a storing archive and returns the bytes. The same Serialize functions load
// when the Archive is built on a reader.
std::string Store(const std::function<void(Archive&)>& body) {
    ArchiveWriter w;
    Archive ar(w);
    body(ar);
    return w.Take();
}
}  // namespace

TEST(SplitHostPort, Table) {
    struct Case {
        const char* text;
        // A default of 0 means there is none, so text without a port then fails, while an explicit
        // ":0" is accepted. On failure the text is still cut down to the host, and the port keeps
        // the default it came in with.
        uint16_t defaultPort;
        const char* host;
        uint16_t port;
        bool ok;
    };
    for (const Case& c : std::vector<Case>{
             {"  10.0.0.1:27015 extra", 0, "10.0.0.1", 27015, true},
             {"\tgame.example:5\tmore", 0, "game.example", 5, true},
             {"game.example:", 27015, "game.example", 27015, false},
             {"game.example:65536", 0, "game.example", 0, false},
             {"game.example:65535", 0, "game.example", 65535, true},
             {"game.example:000080", 0, "game.example", 80, true},
             {"game.example:99999999999999999999", 7, "game.example", 7, false},
             {"game.example:12ab", 7, "game.example", 7, false},
             {"game.example:-1", 7, "game.example", 7, false},
             {"game.example:0", 27015, "game.example", 0, true},
             {"game.example", 0, "game.example", 0, false},
             {"game.example", 27015, "game.example", 27015, true},
             {"a:1:2", 0, "a", 0, false},
             {":80", 0, "", 80, true},
             {"", 0, "", 0, false},
             {"   ", 9, "", 9, true},
         }) {
        // SplitHostPort rewrites both arguments in place, so each case works on copies.
        std::string text = c.text;
        uint16_t port = c.defaultPort;
        EXPECT_EQ(SplitHostPort(text, port), c.ok) << c.text;
        EXPECT_EQ(text, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(CEndpoint, ParseTable) {
    struct Case {
        const char* text;
        uint16_t defaultPort;
        bool defer;
        bool ok;
        uint32_t ip;
        uint16_t port;
    };
    for (const Case& c : std::vector<Case>{
             {"10.1.2.3:27015", 0, false, true, Ip("10.1.2.3"), 27015},
             {" 10.1.2.3 junk", 27960, false, true, Ip("10.1.2.3"), 27960},
             {"10.1.2.3", 0, false, false, kIpNone, 0},
             {"0.0.0.0:80", 0, false, false, 0, 0},
             {"0.0.0.0:80", 0, true, false, 0, 0},
             {"1.2.3.4:65536", 0, false, false, kIpNone, 0},
             {"game.example:27960", 0, true, true, kIpNone, 27960},
             {"game.example", 0, true, false, kIpNone, 0},
             // The all-ones address is no dotted address: it is deferred as a
             // name, and looked up it gives the unset value.
             {"255.255.255.255:80", 0, true, true, kIpNone, 80},
             {"255.255.255.255:80", 0, false, false, kIpNone, 0},
             {"localhost:80", 0, false, true, Ip("127.0.0.1"), 80},
         }) {
        CEndpoint e(Ip("9.9.9.9"), 9);
        EXPECT_EQ(e.Parse(c.text, c.defaultPort, c.defer), c.ok) << c.text;
        EXPECT_EQ(e.ip, c.ip) << c.text;
        EXPECT_EQ(e.port, c.port) << c.text;
    }
    // An embedded zero byte does not cut the text short.
    CEndpoint e;
    // The length is passed explicitly because a plain literal would end at the zero byte.
    EXPECT_FALSE(e.Parse(std::string_view("1.2.3.4\0x:80", 12), 0, false));
}

TEST(CEndpoint, ConversionsAndText) {
    CEndpoint e(Ip("10.1.2.3"), 27015);
    EXPECT_EQ(e.GetIpHostOrder(), 0x0A010203u);
    EXPECT_EQ(e.GetIpText(), "10.1.2.3");
    EXPECT_EQ(e.Format(), "10.1.2.3:27015");
    EXPECT_TRUE(e.IsValid());

    const sockaddr_in sa = e.ToSockAddr();
    EXPECT_EQ(sa.sin_family, AF_INET);
    EXPECT_EQ(ntohs(sa.sin_port), 27015);
    EXPECT_EQ(CEndpoint(sa), e);

    e.SetIpHostOrder(0x7F000001);
    EXPECT_EQ(e.GetIpText(), "127.0.0.1");
    // kIpNone has all bits set, so an unset address still formats, as 255.255.255.255.
    EXPECT_EQ(CEndpoint(kIpNone, 65535).Format(), "255.255.255.255:65535");

    // A valid endpoint needs an ip that is neither kIpNone nor 0, and a port other than 0.
    EXPECT_FALSE(CEndpoint().IsValid());
    EXPECT_FALSE(CEndpoint(0, 80).IsValid());
    EXPECT_FALSE(CEndpoint(Ip("1.2.3.4"), 0).IsValid());
}

TEST(CHostAddress, ParseSetHostAndFormat) {
    CHostAddress a;
    EXPECT_TRUE(a.Parse("game.example:27960", 0, true));
    EXPECT_EQ(a.host, "game.example");
    EXPECT_EQ(a.endpoint.ip, kIpNone);
    EXPECT_EQ(a.endpoint.port, 27960);
    EXPECT_EQ(a.Format(), "game.example:27960");
    EXPECT_FALSE(a.IsValid());  // not resolved yet

    // The same object is parsed again and again, so that anything left over from the previous
    // address would be noticed.
    EXPECT_TRUE(a.Parse("10.0.0.1", 80, false));
    EXPECT_EQ(a.host, "10.0.0.1");
    EXPECT_EQ(a.endpoint, CEndpoint(Ip("10.0.0.1"), 80));
    EXPECT_TRUE(a.IsValid());

    // Failures leave no host text and port 0.
    EXPECT_FALSE(a.Parse("0.0.0.0:80", 0, false));
    EXPECT_EQ(a.host, "");
    EXPECT_EQ(a.endpoint.ip, 0u);
    EXPECT_EQ(a.endpoint.port, 0);
    EXPECT_TRUE(a.Parse("game.example:1", 0, true));
    EXPECT_FALSE(a.Parse("game.example:", 0, true));
    EXPECT_EQ(a.host, "");
    EXPECT_EQ(a.endpoint, CEndpoint());

    // SetHost keeps the port it finds.
    a.endpoint.port = 1234;
    EXPECT_TRUE(a.SetHost("localhost", false));
    EXPECT_EQ(a.host, "localhost");
    EXPECT_EQ(a.endpoint, CEndpoint(Ip("127.0.0.1"), 1234));
    EXPECT_FALSE(a.SetHost("0.0.0.0", false));
    EXPECT_EQ(a.host, "");

    a.SetEndpoint(CEndpoint(Ip("192.168.0.1"), 27015));
    EXPECT_EQ(a.host, "192.168.0.1");
    EXPECT_EQ(a.Format(), "192.168.0.1:27015");

    a.Clear();
    EXPECT_EQ(a.host, "");
    EXPECT_EQ(a.endpoint, CEndpoint(kIpNone, 0));
}

TEST(CHostAddress, CompareByIpHostOrderThenPort) {
    const auto make = [](const char* ip, uint16_t port, const char* host) {
        CHostAddress a;
        a.host = host;
        a.endpoint = CEndpoint(Ip(ip), port);
        return a;
    };
    struct Case {
        CHostAddress a, b;
        int result;
    };
    for (const Case& c : std::vector<Case>{
             {make("1.2.3.4", 80, "x"), make("1.2.3.5", 1, "x"), -1},
             // 200.x is above 10.x although its first byte in memory is not.
             {make("200.0.0.1", 1, "x"), make("10.0.0.2", 1, "x"), 1},
             {make("10.0.0.1", 65535, "x"), make("10.0.0.1", 1, "x"), 1},
             {make("10.0.0.1", 80, "a"), make("10.0.0.1", 80, "b"), 0},
         }) {
        EXPECT_EQ(c.a.Compare(c.b), c.result) << c.a.Format() << " " << c.b.Format();
        EXPECT_EQ(c.b.Compare(c.a), -c.result);
    }
}

TEST(AddressArchive, RecordBytes) {
    CEndpoint e(Ip("10.1.2.3"), 27015);
    // The ip is stored in network order and the port as two bytes, low byte first: 27015 is
    // 0x6987, hence 87 69.
    EXPECT_EQ(Store([&](Archive& ar) { SerializeEndpoint(ar, e); }), std::string("\x0A\x01\x02\x03\x87\x69", 6));

    CHostAddress a;
    a.host = "abc";
    a.endpoint = CEndpoint(Ip("1.2.3.4"), 80);
    // The host has a length byte in front, and the port takes four bytes here, not two: 1 + 3 + 4
    // + 4 = 12. The literal is split after \x03 because the letters abc are hex digits and would
    // join the escape.
    EXPECT_EQ(Store([&](Archive& ar) { SerializeHostAddress(ar, a, true); }),
              std::string("\x03" "abc\x01\x02\x03\x04\x50\x00\x00\x00", 12));
    EXPECT_EQ(Store([&](Archive& ar) { SerializeHostAddress(ar, a, false); }),
              std::string("\x03" "abc\x50\x00\x00\x00", 8));

    const std::string bytes = Store([&](Archive& ar) { SerializeEndpoint(ar, e); });
    ArchiveReader r(bytes);
    Archive load(r);
    CEndpoint back;
    SerializeEndpoint(load, back);
    EXPECT_EQ(back, e);
}

TEST(AddressArchive, LoadingHostAddresses) {
    // Writes the record by hand, because a port such as 0x12345 does not fit in an endpoint and
    // could not be stored from one.
    const auto load = [](const std::string& host, uint32_t ip, uint32_t port, bool withIp) {
        ArchiveWriter w;
        w.WriteString(host);
        if (withIp) w.WriteBytes(&ip, 4);
        w.WriteU32(port);
        const std::string bytes = w.Take();
        ArchiveReader r(bytes);
        Archive ar(r);
        CHostAddress a;
        SerializeHostAddress(ar, a, withIp);
        // Bytes left over would put whatever follows the record in an archive out of step.
        EXPECT_TRUE(r.AtEnd());
        return a;
    };
    // With the ip: taken as stored, no lookup, the port's low 16 bits.
    CHostAddress a = load("game.example", Ip("5.6.7.8"), 0x12345, true);
    EXPECT_EQ(a.host, "game.example");
    EXPECT_EQ(a.endpoint, CEndpoint(Ip("5.6.7.8"), 0x2345));

    // Without it (older files) a dotted text is the address; a name is kept
    // for a later lookup that does not block, never looked up here.
    ScopedHostResolver noLookup([](std::string_view name) -> uint32_t {
        ADD_FAILURE() << "looked up " << std::string(name);
        return kIpNone;
    });
    a = load("10.0.0.1", 0, 27015, false);
    EXPECT_EQ(a.endpoint, CEndpoint(Ip("10.0.0.1"), 27015));
    a = load("localhost", 0, 80, false);
    EXPECT_EQ(a.host, "localhost");
    EXPECT_EQ(a.endpoint, CEndpoint(kIpNone, 80));
    const std::string bad("bad\0name", 8);
    a = load(bad, 0, 80, false);
    EXPECT_EQ(a.host, bad);
    EXPECT_EQ(a.endpoint, CEndpoint(kIpNone, 80));

    // A cut record throws and leaves the address as it was.
    const std::string cut("\x03" "abc\x01\x02", 6);
    ArchiveReader r(cut);
    Archive ar(r);
    CHostAddress kept;
    kept.host = "kept";
    EXPECT_THROW(SerializeHostAddress(ar, kept, true), ArchiveError);
    EXPECT_EQ(kept.host, "kept");
}
