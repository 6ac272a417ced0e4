// The plug-in notification of every received datagram with eleven plug-ins
// loaded: none listening, then one whose notification does next to nothing.
// It runs for each datagram of a refresh, so it must cost next to nothing
// itself.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "engine/controller/ControllerTestSupport.h"
#include "launch/PluginHost.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
    controllertest::ControllerRig rig;
    CPluginHost host{PluginHostServices(rig.controller, rig.clock)};

    explicit Setup(bool oneListening) {
        rig.lists.Add();
        const fs::path dir = rig.settings.Dir() / "Plugins";
        fs::create_directories(dir);
        for (int i = 0; i < 11; ++i) {
            const char* plugin = oneListening && i == 10 ? "Notify.so" : "Good.so";
            fs::copy_file(fs::path(QVOX_TEST_PLUGIN_DIR) / plugin, dir / ("p" + std::to_string(10 + i) + ".so"));
        }
        host.LoadPlugins(dir);
        if (host.Records().size() != 11) std::abort();
    }
};

void NotifyEachDatagram(benchmark::State& state, bool oneListening) {
    Setup setup(oneListening);
    IAnswerPlugins& intake = setup.host;
    const std::string datagram(120, 'x');
    for (auto _ : state) {
        intake.Notify(IAnswerPlugins::kDatagramReceived, datagram);
        benchmark::ClobberMemory();
    }
}

void BM_NotifyNoneListening(benchmark::State& state) { NotifyEachDatagram(state, false); }
void BM_NotifyOneListening(benchmark::State& state) { NotifyEachDatagram(state, true); }
BENCHMARK(BM_NotifyNoneListening);
BENCHMARK(BM_NotifyOneListening);

}  // namespace
