// Captured frames over arbitrary bytes, for each link type the capture
// reads: a datagram comes only from a frame captured whole, and its payload
// lies inside the frame behind at least the three headers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dialogs/capture/CaptureFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    struct Link {
        int type;
        size_t header;
    };
    for (const Link link : {Link{CaptureFrameParser::kLinkEthernet, 14}, Link{CaptureFrameParser::kLinkLinuxCooked, 16},
                            Link{CaptureFrameParser::kLinkLinuxCooked2, 20}}) {
        const auto datagram = CaptureFrameParser::Parse(frame, size, link.type);
        if (datagram && datagram->payload.size() + link.header + 20 + 8 > size) __builtin_trap();
        if (CaptureFrameParser::Parse(frame, size + 1, link.type)) __builtin_trap();
    }
    return 0;
}
