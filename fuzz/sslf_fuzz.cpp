// SSLF text: read, exported and read back.
#include "ForeignListFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    foreignfuzz::Run(data, size, ReadSSLF, [](const CServerList& list) { return ExportSSLF(list); });
    return 0;
}
