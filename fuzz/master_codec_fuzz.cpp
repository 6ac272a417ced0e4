// A received master message: unscrambled, then read field by field in an
// order the input picks, as any message parser would. Scrambling it again
// with its own random byte must give the input back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "master/MasterCodec.h"
#include "master/MasterMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string message = input;
    // A message that can't be unscrambled must come back unchanged, so a refusal half-way through
    // may leave no altered bytes.
    if (!master::UnscrambleMessage(message)) {
        if (message != input) __builtin_trap();
        return 0;
    }
    // The random byte is the input's second, so shorter messages skip the round trip.
    if (message.size() >= 2) {
        std::string again = message;
        const uint8_t random = uint8_t(input[1]);
        if (!master::ScrambleMessage(again, [random] { return random; }) || again != input) __builtin_trap();
    }

    master::MasterReader reader(message);
    uint8_t kind = 0;
    while (reader.Byte(kind)) {
        uint8_t byte;
        uint16_t u16;
        uint32_t u32;
        int32_t i32;
        std::string text;
        bool read = false;
        // The remainder by 9 picks the read and the high bits its parameter: 0x34 is 52, remainder
        // 7, so Raw is asked for 3 bytes.
        switch (kind % 9) {
            case 0: read = reader.Byte(byte); break;
            case 1: read = reader.U16(u16); break;
            case 2: read = reader.U32(u32); break;
            case 3: read = reader.I32(i32); break;
            case 4: read = reader.Text(text); break;
            case 5: read = reader.CountedText(text); break;
            case 6: read = reader.Ipv4(u32, kind & 16 ? master::IpOrder::Host : master::IpOrder::Network); break;
            case 7: read = reader.Raw(kind >> 4, text); break;
            case 8:
                read = reader.Count(u32, 1 + (kind >> 4));
                // An accepted count must fit the bytes left at its item size; kind 0x23 gives size
                // 3. Widening to size_t first keeps a large count from wrapping in 32 bits.
                if (read && size_t(u32) * (1 + (kind >> 4)) > reader.Remaining()) __builtin_trap();
                break;
        }
        // Exactly one must hold: the read succeeded or the reader ended. Taking the last byte
        // successfully therefore doesn't count as ended.
        if (read == reader.Ended()) __builtin_trap();
        if (reader.Ended() && reader.Problem().empty()) __builtin_trap();
        if (text.size() > message.size()) __builtin_trap();
    }
    return 0;
}
