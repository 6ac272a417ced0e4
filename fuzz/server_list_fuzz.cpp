// The native server list file over arbitrary bytes: it loads or is refused
// with an ArchiveError; a list that loads saves and loads back to as many
// servers.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "model/ServerList.h"
#include "model/ServerState.h"
#include "platform/Clock.h"
#include "platform/Secret.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::ManualClock clock;
    static core::ServerModelContext context(clock);
    static platform::SecretBox box(std::filesystem::temp_directory_path() / "qvox_fuzz_secret.key");
    static platform::ScopedSecretBox useBox(box);
    static ScopedHostResolver noLookup([](std::string_view) -> uint32_t { __builtin_trap(); });
    CServerStateRegistry registry(context);
    ServerListServices services(registry);
    CServerList list(services);
    try {
        ArchiveReader reader(std::string_view(reinterpret_cast<const char*>(data), size));
        Archive in(reader);
        list.Serialize(in);
    } catch (const ArchiveError&) {
        return 0;
    }
    ArchiveWriter writer;
    Archive out(writer);
    list.Serialize(out);
    CServerList again(services);
    ArchiveReader reader(writer.Bytes());
    Archive in(reader);
    again.Serialize(in);
    if (again.Size() != list.Size() || again.displayName != list.displayName) __builtin_trap();
    return 0;
}
