#pragma once
// The GameSpy fuzz targets share one input form: records of an opcode byte;
// 0: a datagram (16-bit length, bytes) from one server, 1: a clock step
// (16-bit ms), 2: a sweep of the pending answers. Each datagram gets its own
// query object, as in the program; a used answer goes through the rule
// interpretation.
#include <algorithm>
#include <string>

#include "foundation/data/ByteReader.h"
#include "platform/Clock.h"
#include "query/DiscardingQuery.h"
#include "query/PendingAnswers.h"

template <class Parse>
int RunGameSpyRecords(const uint8_t* data, size_t size, Parse parse) {
    platform::ManualClock clock;
    clock.SetTick(0xFFFFF000u);  // close to the wrap
    CPendingAnswers tables(clock);
    ByteReader in(data, size);
    while (!in.AtEnd() && !in.Overrun()) {
        switch (in.U8() % 3) {
            case 0: {
                const uint16_t length = in.U16LE();
                // An exact copy, so that a read past its end is a read past the allocation.
                const std::string datagram(in.View(std::min<size_t>(length, in.Remaining())));
                CDiscardingQuery query(CEndpoint(0x0500000a, 23000), &tables);
                if (parse(query, datagram)) query.Apply_Parse();
                break;
            }
            case 1: clock.Advance(in.U16LE()); break;
            default: tables.CheckPendingAnswers({}); break;
        }
    }
    return 0;
}
