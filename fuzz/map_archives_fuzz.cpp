// The directory readers of PACK, ZIP and LTAR map archives on any bytes.
#include "MemFile.h"
#include "config/games/MapArchives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzMemFile file(data, size);
    std::vector<std::string> names;
    ReadPackFileNames(file.Path(), names);
    ReadZipFileNames(file.Path(), names);
    ReadLtarFileNames(file.Path(), names);
    return 0;
}
