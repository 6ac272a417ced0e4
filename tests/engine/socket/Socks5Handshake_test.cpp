// The negotiation judged without I/O: when a reply counts as complete, and
// what the relay header carries.
#include "engine/Socks5.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using Result = CSocks5Handshake::Result;

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

// A handshake without authentication that has had its method reply and
// waits for the association reply.
void StartAssociating(CSocks5Handshake& h) {
    ASSERT_TRUE(h.Start(false, "", ""));
    EXPECT_EQ(h.TakeOutput(), Bytes({5, 1, 0}));
    ASSERT_EQ(h.Receive(Bytes({5, 0})), Result::NeedMore);
    EXPECT_EQ(h.TakeOutput(), Bytes({5, 3, 0, 1, 0, 0, 0, 0, 0, 0}));
}

}  // namespace

TEST(CSocks5Handshake, WaitsForTheLengthTheAddressTypeGives) {
    const struct {
        std::string reply;
        size_t judgedAt;  // the byte count at which the result comes
        Result result;
        const char* error;
    } cases[] = {
        {Bytes({5, 0, 0, 1, 10, 0, 0, 1, 0x04, 0x38}), 10, Result::Associated, ""},
        {Bytes({5, 0, 0, 3, 1, 'a', 0, 80}), 8, Result::Failed, "Invalid address type"},
        {Bytes({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80}), 22, Result::Failed,
         "Invalid address type"},
        {Bytes({5, 4, 0, 1, 0, 0, 0, 0, 0, 0}), 10, Result::Failed, "SOCKS server returned error code 4"},
        {Bytes({5, 0, 0, 9, 1, 2, 3, 4, 5, 6}), 10, Result::Failed, "Invalid address type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        CSocks5Handshake h;
        StartAssociating(h);
        for (size_t i = 0; i < c.judgedAt; ++i) {
            const Result r = h.Receive(c.reply.substr(i, 1));
            EXPECT_EQ(r, i + 1 < c.judgedAt ? Result::NeedMore : c.result) << i;
        }
        EXPECT_EQ(h.Error(), c.error);
    }
}

TEST(CSocks5Handshake, BytesThatComeWithAReplyCount) {
    CSocks5Handshake h;
    ASSERT_TRUE(h.Start(false, "", ""));
    EXPECT_EQ(h.Receive(Bytes({5, 0, 5})), Result::Failed);
    EXPECT_EQ(h.Error(), "Receive failed");

    // An association reply of eleven bytes in one read.
    StartAssociating(h);
    EXPECT_EQ(h.Receive(Bytes({5, 0, 0, 1, 10, 0, 0, 1, 0x04, 0x38, 0})), Result::Failed);
    EXPECT_EQ(h.Error(), "Invalid receive packet length");

    // A reply that ends early is judged on what came.
    StartAssociating(h);
    EXPECT_EQ(h.Receive(Bytes({5, 0, 0, 1, 10, 0})), Result::NeedMore);
    EXPECT_EQ(h.EndOfStream(), Result::Failed);
    EXPECT_EQ(h.Error(), "Invalid receive packet length");
    StartAssociating(h);
    EXPECT_EQ(h.EndOfStream(), Result::Failed);
    EXPECT_EQ(h.Error(), "Receive failed");
}

TEST(CSocks5Handshake, AssociatesAfterAuthentication) {
    CSocks5Handshake h;
    ASSERT_TRUE(h.Start(true, "ab", "xyz"));
    EXPECT_EQ(h.TakeOutput(), Bytes({5, 2, 2, 0}));
    EXPECT_EQ(h.Receive(Bytes({5, 2})), Result::NeedMore);
    EXPECT_EQ(h.TakeOutput(), Bytes({1, 2, 'a', 'b', 3, 'x', 'y', 'z'}));
    EXPECT_EQ(h.Receive(Bytes({1})), Result::NeedMore);
    EXPECT_EQ(h.Receive(Bytes({0})), Result::NeedMore);
    EXPECT_EQ(h.TakeOutput(), Bytes({5, 3, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(h.Receive(Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0x9c, 0x40})), Result::Associated);
    EXPECT_EQ(h.Relay(), CEndpoint(0, 40000));  // 0.0.0.0 as given; the control socket names the proxy
    EXPECT_EQ(h.Room(), 0u);
    EXPECT_EQ(h.Receive(Bytes({1, 2, 3})), Result::Associated);  // nothing more is read
}

TEST(CSocks5Handshake, RelayHeaderBothWays) {
    const CEndpoint to(htonl(0xC0A80001), 27960);
    std::string datagram;
    socks5::WrapDatagram(to, "data", datagram);
    EXPECT_EQ(datagram, Bytes({0, 0, 0, 1, 192, 168, 0, 1, 0x6d, 0x38}) + "data");

    CEndpoint from;
    std::string_view payload;
    ASSERT_TRUE(socks5::UnwrapDatagram(datagram, from, payload));
    EXPECT_EQ(from, to);
    EXPECT_EQ(payload, "data");
    // Reserved and fragment bytes are not looked at; an empty payload is fine.
    ASSERT_TRUE(socks5::UnwrapDatagram(Bytes({9, 9, 9, 1, 10, 0, 0, 2, 0, 80}), from, payload));
    EXPECT_EQ(from, CEndpoint(htonl(0x0A000002), 80));
    EXPECT_TRUE(payload.empty());

    for (const std::string& bad : {Bytes({0, 0, 0, 1, 10, 0, 0, 2, 0}), Bytes({0, 0, 0, 3, 1, 'a', 0, 80, 'x', 'y'}),
                                   Bytes({0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0}), std::string()})
        EXPECT_FALSE(socks5::UnwrapDatagram(bad, from, payload));
}
