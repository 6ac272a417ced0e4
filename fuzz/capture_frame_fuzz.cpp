// Captured frames over arbitrary bytes: a datagram comes only from a frame
// captured whole, and its payload lies inside the frame behind at least the
// three headers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dialogs/capture/CaptureFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    const auto datagram = CaptureFrameParser::Parse(frame, size);
    if (datagram && datagram->payload.size() + 14 + 20 + 8 > size) __builtin_trap();
    if (CaptureFrameParser::Parse(frame, size + 1)) __builtin_trap();
    return 0;
}
