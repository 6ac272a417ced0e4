// The list file's entry record and the server link over arbitrary bytes. The
// first byte picks the link parser or the record's format version (the
// newest, or any older one). A record that loads writes and reloads to the
// same user data, and no host name in it is looked up.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "platform/Clock.h"
#include "platform/Secret.h"

namespace {

void CheckRecord(std::string_view bytes, int version) {
    static platform::ManualClock clock;
    static core::ServerModelContext context(clock);
    static platform::SecretBox box(std::filesystem::temp_directory_path() / "qvox_fuzz_secret.key");
    static platform::ScopedSecretBox useBox(box);
    CServerStateRegistry registry(context);
    CServerEntry entry(registry);
    try {
        ArchiveReader reader(bytes);
        Archive in(reader);
        entry.SerializeWrapped(in, version);
    } catch (const ArchiveError&) {
        return;
    }
    ArchiveWriter writer;
    Archive out(writer);
    entry.SerializeWrapped(out, CServerEntry::kListFileVersion);
    CServerEntry again(registry);
    ArchiveReader reader(writer.Bytes());
    Archive in(reader);
    again.SerializeWrapped(in, CServerEntry::kListFileVersion);
    if (again.comment != entry.comment || again.QueryPort() != entry.QueryPort()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScopedHostResolver noLookup([](std::string_view) -> uint32_t { __builtin_trap(); });
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            CServerURL url;
            if (url.Parse(text, 27015, true) && url.address.host.empty()) __builtin_trap();
            break;
        }
        case 1: CheckRecord(text, CServerEntry::kListFileVersion); break;
        default: CheckRecord(text, 1 + data[0] % CServerEntry::kListFileVersion); break;
    }
    return 0;
}
