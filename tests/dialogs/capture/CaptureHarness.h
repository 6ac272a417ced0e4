#pragma once
// What the capture tests share: captured frames and capture files built by
// hand, and a controller with its answer engine over the shipped game table
// and a manual clock, whose second list receives the captured servers.
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "../../engine/controller/ControllerTestSupport.h"
#include "config/games/GameConfig.h"
#include "dialogs/capture/PcapSource.h"
#include "engine/AnswerEngine.h"
#include "support/TestSupport.h"

namespace capturetest {

// The parts of a frame a test may spoil.
struct FrameShape {
    uint16_t etherType = 0x0800;
    bool vlanTag = false;     // an 802.1Q tag before the EtherType
    uint8_t version = 4;
    uint8_t headerWords = 5;  // IPv4 header length in 32-bit words
    uint8_t protocol = 17;
    uint16_t fragment = 0;    // flags and fragment offset (8-byte units)
    int udpLengthExtra = 0;   // added to the UDP length field
};

inline void PutU16(std::string& out, uint16_t v) {
    out += char(v >> 8);
    out += char(v & 0xFF);
}

// Ethernet, IPv4 and UDP headers and the payload.
inline std::string Frame(const CEndpoint& from, const CEndpoint& to, std::string_view payload,
                         const FrameShape& shape = {}) {
    std::string frame(12, '\x02');
    if (shape.vlanTag) {
        PutU16(frame, 0x8100);
        PutU16(frame, 5);
    }
    PutU16(frame, shape.etherType);
    const size_t ipHeader = size_t(shape.headerWords) * 4;
    const size_t udpLength = 8 + payload.size();
    // The addresses are written even when the header claims fewer bytes.
    std::string ip(std::max<size_t>(ipHeader, 20), '\0');
    ip[0] = char((shape.version << 4) | shape.headerWords);
    ip[2] = char((ipHeader + udpLength) >> 8);
    ip[3] = char((ipHeader + udpLength) & 0xFF);
    ip[6] = char(shape.fragment >> 8);
    ip[7] = char(shape.fragment & 0xFF);
    ip[8] = 64;
    ip[9] = char(shape.protocol);
    std::memcpy(&ip[12], &from.ip, 4);
    std::memcpy(&ip[16], &to.ip, 4);
    frame += ip;
    PutU16(frame, from.port);
    PutU16(frame, to.port);
    PutU16(frame, uint16_t(int(udpLength) + shape.udpLengthExtra));
    PutU16(frame, 0);
    frame += payload;
    return frame;
}

inline void PutU32LE(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// A capture file of Ethernet frames, each captured whole.
inline std::string PcapFile(const std::vector<std::string>& frames) {
    std::string file;
    PutU32LE(file, 0xA1B2C3D4);
    file += std::string("\x02\x00\x04\x00", 4);  // version 2.4
    PutU32LE(file, 0);                           // time zone
    PutU32LE(file, 0);                           // accuracy
    PutU32LE(file, 65535);                       // snapshot length
    PutU32LE(file, 1);                           // Ethernet
    uint32_t second = 1700000000;
    for (const std::string& frame : frames) {
        PutU32LE(file, second++);
        PutU32LE(file, 0);
        PutU32LE(file, uint32_t(frame.size()));
        PutU32LE(file, uint32_t(frame.size()));
        file += frame;
    }
    return file;
}

inline CEndpoint At(const char* dotted, uint16_t port) { return CEndpoint(inet_addr(dotted), port); }
inline const CEndpoint kBroadcast(0xFFFFFFFF, 7130);

inline std::string Fixture(const char* name) {
    return testsupport::ReadFile(testsupport::SourceDir() / "tests/query/fixtures/openarena" / name);
}

// The capture thread's end, waited for with a generous bound.
inline bool WaitFinished(const CPcapSource& source) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!source.Finished() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return source.Finished();
}

// The datagrams of a capture file as libpcap reads them; nothing when
// libpcap is missing.
inline std::optional<std::vector<CCapturedDatagram>> ReadThroughLibpcap(const std::string& file) {
    PcapOptions options;
    options.file = file;
    CPcapSource source(options);
    if (!source.Available()) return std::nullopt;
    CCaptureQueue queue;
    EXPECT_TRUE(source.Start(queue));
    EXPECT_TRUE(WaitFinished(source));
    source.Stop();
    return queue.TakeAll();
}

// The shipped game table in use while this lives.
class ShippedGameTable {
public:
    ShippedGameTable() {
        std::string error;
        loaded = LoadGameConfigFiles((testsupport::SourceDir() / "resources" / "cfg").string(), CConfigValue(), error);
        EXPECT_TRUE(loaded) << error;
    }
    bool loaded = false;

private:
    ScopedGameTable scope_;
};

class RecordingMaster : public IMasterReport {
public:
    void ReportServer(CServerEntry& entry) override { reported.push_back(entry.Address().endpoint); }
    void SendHello() override {}
    std::vector<CEndpoint> reported;
};

struct WithShippedGames {
    ShippedGameTable games;
};

// A controller, its answer engine and the capture's list (index 1).
class CaptureWorld : public WithShippedGames, public controllertest::ControllerRig {
public:
    CaptureWorld() {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        clock.SetTick(1'000'000);
        clock.SetNow(int64_t(13'000'000'000'000));
        listServices.workDir = settings.Dir();
        lists.Add().displayName = "Custom";
        lists.Add().displayName = "Temp Server List";
        engine.Services().master = &master;
        // 10.x is this machine's network; the rest lies outside.
        engine.Services().classifyAddress = [](uint32_t ip) {
            return (ntohl(ip) >> 24) == 10 ? kAddressLocal : kAddressRemote;
        };
    }
    static constexpr int kCaptureList = 1;
    CServerList& Captured() { return lists.GetAt(kCaptureList); }

    CTranslator translator;
    ScopedTranslator useTranslator{translator};
    CAnswerEngine engine{controller, sender, context, clock};
    RecordingMaster master;
};

}  // namespace capturetest
