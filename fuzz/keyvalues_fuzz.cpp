// KeyValues text and the Steam application table built from it.
#include "config/ClientGameInfo.h"
#include "config/KeyValues.h"

#include <string>

namespace {
class NullSink final : public IKeyValuesSink {
public:
    void OpenBlock(const std::string&) override {}
    void SetValue(const std::string&, const std::string&) override {}
    void CloseBlock() override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    NullSink sink;
    ParseKeyValuesText(text, sink);
    std::vector<CClientGameInfo::Record> records;
    CClientGameInfo::ParseRecords(text, records);
    return 0;
}
