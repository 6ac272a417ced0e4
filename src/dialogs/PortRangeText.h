#pragma once
// Port ranges as the user types them: "27015,27020-27030". A range is one
// 32-bit value, the first port in the low and the last port in the high 16
// bits (the layout of a LAN search list's ranges); a single port has both
// equal.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PortRangeText {
    static constexpr uint32_t Make(uint16_t first, uint16_t last) { return uint32_t(last) << 16 | first; }
    static constexpr uint16_t First(uint32_t range) { return uint16_t(range & 0xFFFF); }
    static constexpr uint16_t Last(uint32_t range) { return uint16_t(range >> 16); }

    // The ranges in order, "," between them, a single port as one number.
    static std::string Format(const std::vector<uint32_t>& ranges);
    // One range per comma item: "a-b", or a port; a part that does not start
    // with a number reads as 0, and every number keeps its low 16 bits. A
    // first port above the last stays where it was typed.
    static std::vector<uint32_t> Parse(std::string_view text);
};
