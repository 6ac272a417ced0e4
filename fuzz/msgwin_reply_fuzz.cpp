// Bytes a program that publishes windows answers with, read as they arrive:
// frames are split off one by one, each body read as a window list and as a
// send answer. Nothing may read past the bytes, and a frame never claims
// more than the bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/MessageWindowFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (;;) {
        uint8_t type = 0;
        std::string_view body;
        size_t used = 0;
        if (ReadWindowFrame(bytes, type, body, used) != FrameRead::Done) break;
        if (used == 0 || used > bytes.size() || body.size() + 5 != used || body.size() >= kMaxWindowFrame)
            __builtin_trap();
        std::vector<WindowRecord> windows;
        if (ReadWindowList(body, 42, windows)) {
            std::unordered_set<WindowHandle> handles;
            for (const WindowRecord& w : windows) {
                if (OwnerOf(w.handle) != 42 || !LocalIdOf(w.handle) || !handles.insert(w.handle).second)
                    __builtin_trap();
            }
            for (const WindowRecord& w : windows)
                if (w.parent && !handles.count(w.parent)) __builtin_trap();
        }
        bool handled = false;
        int64_t result = 0;
        (void)ReadSendAnswer(body, handled, result);
        bytes.remove_prefix(used);
    }
    return 0;
}
