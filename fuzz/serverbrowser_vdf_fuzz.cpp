// Steam's serverbrowser.vdf text: read only.
#include "ForeignListFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    foreignfuzz::Run(data, size, ReadServerBrowserVdf, nullptr);
    return 0;
}
