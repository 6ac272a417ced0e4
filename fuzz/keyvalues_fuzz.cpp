// KeyValues text into a configuration tree, and the Steam application table
// built from it.
#include "config/steam/ClientGameInfo.h"
#include "config/lang/ConfigValue.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CConfigValue tree;
    tree.ParseKeyValues(text);
    tree.GetNestingDepth();
    std::vector<CClientGameInfo::Record> records;
    CClientGameInfo::ParseRecords(text, records);
    return 0;
}
