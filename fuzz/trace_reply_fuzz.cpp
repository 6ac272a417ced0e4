// Trace-route replies over arbitrary bytes: the echo and UDP payload readers,
// then a trace fed with replies the bytes choose (kind, sender, sequence or
// hop) between rounds. The route and the hop positions never grow past the
// 32 hops probed, and every row can be built.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dialogs/TraceEngine.h"
#include "foundation/data/ByteReader.h"
#include "foundation/net/ProbeTransport.h"
#include "platform/Clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    uint16_t sequence = 0;
    for (uint8_t type : {0, 8})
        if (ProbeTransport::ReadEchoSequence(bytes, type, sequence) && size < 8) __builtin_trap();
    if (ProbeTransport::ReadUdpSequence(bytes, sequence) && size < 2) __builtin_trap();

    platform::ManualClock clock;
    TraceEngine engine(clock, {});
    engine.Start(0x0A0000C0);
    ByteReader in(bytes);
    uint8_t op = 0, from = 0;
    uint16_t number = 0;
    while (in.ReadU8(op) && in.ReadU8(from) && in.ReadU16LE(number)) {
        clock.Advance(op & 0x3F);
        if ((op & 0xC0) == 0xC0) {
            clock.Advance(trace::kRoundMs);
            engine.Tick();
            continue;
        }
        // A few senders, one of them the target, so loops and ends happen.
        const uint32_t sender = (from & 7) == 7 ? 0x0A0000C0 : 0x01000000u + (from & 7);
        const bool known = (op & 0x40) == 0;
        engine.OnReply({(op & 0x80) ? TraceReply::Kind::Reached : TraceReply::Kind::TimeExceeded, sender,
                        uint16_t(number % 200), known, int(number % 40)});
        if (engine.Route().size() > size_t(trace::kMaxHops) || engine.Alternatives().size() > size_t(trace::kMaxHops))
            __builtin_trap();
    }
    for (bool multiple : {false, true}) engine.Rows(multiple);
    return 0;
}
