// FindWindow over three programs publishing 50 windows each (40 top-level, 10
// children), as a messenger switcher does several times per status change:
// every look-up asks all three afresh. The class looked for is absent, so
// every window is compared. The programs are the tests' fake messenger.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/MessageWindows.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace {

std::string Script(int program) {
    std::string windows;
    for (int id = 1; id <= 50; ++id) {
        const int parent = id > 40 ? id - 40 : 0;
        windows += (id > 1 ? "," : "") + std::string(R"({"id": )") + std::to_string(id) +
                   R"(, "parent": )" + std::to_string(parent) + R"(, "class": "Class)" + std::to_string(id) +
                   R"(", "title": "Window )" + std::to_string(program) + "." + std::to_string(id) +
                   R"(", "stamp": )" + std::to_string(program * 100 + id) + "}";
    }
    return R"({"windows": [)" + windows + "]}";
}

void BM_FindWindowThreePrograms(benchmark::State& state) {
    testsupport::TempDir temp;
    const auto folder = temp / "msgwin";
    std::vector<std::unique_ptr<testsupport::PythonPeer>> programs;
    for (int i = 0; i < 3; ++i) {
        programs.push_back(std::make_unique<testsupport::PythonPeer>(
            "fake_messenger.py", std::vector<std::string>{folder.string(), Script(i)}));
        if (programs.back()->Port() <= 0) return state.SkipWithError("fake messenger did not start");
    }
    platform::MessageWindows windows(folder);
    if (windows.ListWindows().size() != 150) return state.SkipWithError("not every window listed");
    for (auto _ : state) benchmark::DoNotOptimize(windows.FindWindow("Missing", platform::kAnyWindow));
}
BENCHMARK(BM_FindWindowThreePrograms)->Unit(benchmark::kMicrosecond);

}  // namespace
