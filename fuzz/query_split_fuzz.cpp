// Sequences of datagrams from a few addresses, with steps of the clock and
// sweeps between them, through ParseAnswer and the pending collections.
// Input: records of one opcode byte; 0: a datagram (address byte, 16-bit
// length, bytes), 1: a clock step (16-bit ms), 2: a sweep (its factory makes
// objects for odd ports and none for even ones).
#include <memory>
#include <string>

#include "foundation/data/ByteReader.h"
#include "platform/Clock.h"
#include "query/PendingAnswers.h"
#include "query/DiscardingQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::ManualClock clock;
    clock.SetTick(0xFFFFF000u);  // close to the wrap
    CPendingAnswers tables(clock);
    const QueryFactory factory = [&](const CEndpoint& address, uint16_t) -> std::unique_ptr<CServerQuery> {
        if (address.port % 2 == 0) return nullptr;
        return std::make_unique<CDiscardingQuery>(address, &tables);
    };
    ByteReader in(data, size);
    while (!in.AtEnd() && !in.Overrun()) {
        switch (in.U8() % 3) {
            case 0: {
                const uint8_t from = in.U8();
                const uint16_t length = in.U16LE();
                const std::string datagram(in.View(std::min<size_t>(length, in.Remaining())));
                CDiscardingQuery query(CEndpoint(0x0100000a + (uint32_t(from & 3) << 24), uint16_t(27015 + (from >> 2 & 3))),
                                &tables);
                if (query.ParseAnswer(datagram) && (query.flags & QF_NEEDS_BINDING)) (void)query.ParseAnswer(datagram);
                break;
            }
            case 1: clock.Advance(in.U16LE()); break;
            default: tables.CheckPendingAnswers(factory); break;
        }
    }
    return 0;
}
