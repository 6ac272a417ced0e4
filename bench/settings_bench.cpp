// Settings are read at each use, from any thread: a read must stay cheap even
// though it checks the file for changes by other processes first.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "foundation/settings/RegistrySettings.h"
#include "platform/AtomicFile.h"
#include "platform/RegFile.h"

namespace {

// Times reads, writes and parsing of registry-style settings kept in a text file. Each benchmark
// builds its own Fixture, which fills a temporary folder with such a file, opens a Registry on it
// and puts a scoped registry and a scoped root key in place. The static CRegistrySettings calls
// take no handle and work through those two, so the fixture has to live as long as the timed loop.
struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/qvox-bench-XXXXXX";
        dir = mkdtemp(pattern);
        // A settings file of a few hundred values, as after some use.
        platform::RegKeyNode tree;
        for (const char* section : {"Settings", "View", "Master Server", "Managment"}) {
            platform::RegKeyNode* key =
                platform::CreateKey(tree, std::string("HKEY_CURRENT_USER\\Software\\QVOX\\") + section);
            // Four sections of 100 values make 400. The explicit length 4 keeps the zero bytes,
            // which a plain C string would lose after \x01.
            for (int i = 0; i < 100; ++i)
                key->values["Value" + std::to_string(i)] = {platform::kRegDword, std::string("\x01\0\0\0", 4)};
        }
        text = platform::WriteRegText(tree);
        platform::WriteFileAtomically(dir / "settings.reg", text);
        registry = std::make_unique<platform::Registry>(platform::RegistryLocations{dir / "settings.reg", {}});
        scoped = std::make_unique<platform::ScopedRegistry>(*registry);
        root.Create(RegRoot::CurrentUser, "Software\\QVOX");
        scopedRoot = std::make_unique<CRegistrySettings::ScopedRoot>(root);
        CRegistrySettings::WriteString("View", "History", std::string(2000, 'h'));
    }
    ~Fixture() { std::filesystem::remove_all(dir); }

    // Members are destroyed in reverse order, so each scoped object goes before the registry or
    // key it was built on.
    std::filesystem::path dir;
    std::unique_ptr<platform::Registry> registry;
    std::unique_ptr<platform::ScopedRegistry> scoped;
    CRegistryKey root;
    std::unique_ptr<CRegistrySettings::ScopedRoot> scopedRoot;
    // Taken before "History" is written, so the parse benchmark sees only the 400 dwords.
    std::string text;
};

void BM_ReadDword(benchmark::State& state) {
    Fixture f;
    CRegistrySettings::WriteDword("Settings", "Value50", 1);
    for (auto _ : state) benchmark::DoNotOptimize(CRegistrySettings::ReadDword("Settings", "Value50", 0));
}
BENCHMARK(BM_ReadDword);

void BM_ReadString(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) benchmark::DoNotOptimize(CRegistrySettings::ReadString("View", "History"));
}
BENCHMARK(BM_ReadString);

void BM_ParseSettingsFile(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) benchmark::DoNotOptimize(platform::ParseRegText(f.text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.text.size()));
}
BENCHMARK(BM_ParseSettingsFile);

void BM_WriteDword(benchmark::State& state) {
    Fixture f;
    uint32_t i = 0;
    // Counting up makes each write differ from the value stored before it.
    for (auto _ : state) CRegistrySettings::WriteDword("Settings", "Counter", ++i);
}
BENCHMARK(BM_WriteDword);

}  // namespace
