// The login's start on the loop: Init, the connect, SendLogin and the write
// of the login message, against a listener of the benchmark's own on
// 127.0.0.1. The login carries the CRC-32 of the program's file, which is
// tens of megabytes; here a 64 MB file stands in for it. Goal: no step of
// the loop over 20 ms ("longest_step_ms"), since that file is read off the
// loop. BM_ProgramChecksumOnOneThread shows what one read of it costs, the
// step the login took before.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/data/Crc32.h"
#include "foundation/events/Events.h"
#include "foundation/net/Endpoint.h"
#include "master/MasterConnection.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"

namespace {

constexpr size_t kProgramBytes = 64u << 20;

// A 64 MB file in the temporary folder, made once a run.
const std::string& ProgramFile() {
    static const std::string path = [] {
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("qvox_login_bench_" + std::to_string(getpid()));
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 + (i >> 11));
        for (size_t written = 0; written < kProgramBytes; written += block.size()) out.write(block.data(), block.size());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove(ProgramFile(), ignored);
        });
        return file.string();
    }();
    return path;
}

struct Listener {
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            port = 0;
        else
            port = ntohs(address.sin_port);
    }
    ~Listener() { close(fd); }
    int fd = -1;
    uint16_t port = 0;
};

}  // namespace

static void BM_LoginStartLongestStep(benchmark::State& state) {
    const std::string& program = ProgramFile();
    Listener listener;
    if (listener.port == 0) {
        state.SkipWithError("no listener on 127.0.0.1");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration longest{};
    const auto step = [&](auto&& body) {
        const Clock::time_point start = Clock::now();
        body();
        longest = std::max(longest, Clock::now() - start);
    };
    const std::array<uint8_t, 16> digest{};
    for (auto _ : state) {
        platform::PollEventLoop loop;
        platform::ManualClock clock;
        CEventSource timer100(kEventTimer100);
        CEventSource management(kEventManagement);
        master::CMasterServerConnectionNew::Services services(loop, clock, timer100, management);
        services.programFile = program;
        master::CMasterServerConnectionNew connection(services);
        bool connected = false;
        step([&] {
            connection.PrepareLogin();
            connection.Init();
            connection.Connect(CEndpoint(htonl(INADDR_LOOPBACK), listener.port), 10'000,
                               [&](bool ok, const std::string&) { connected = ok; });
        });
        while (!connected) step([&] { loop.RunOnce(0); });
        step([&] { connection.SendLogin("user@example.org", digest); });
        while (connection.LoginWaitsForChecksum() || !connection.SendBuffer().empty()) {
            step([&] { loop.RunOnce(0); });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // between steps: not a step
        }
        const int accepted = accept(listener.fd, nullptr, nullptr);
        if (accepted >= 0) close(accepted);
    }
    state.counters["longest_step_ms"] = std::chrono::duration<double, std::milli>(longest).count();
    state.counters["program_mb"] = double(kProgramBytes >> 20);
}
BENCHMARK(BM_LoginStartLongestStep)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

static void BM_ProgramChecksumOnOneThread(benchmark::State& state) {
    const std::string& program = ProgramFile();
    for (auto _ : state) benchmark::DoNotOptimize(CCrc32().ChecksumFile(program));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kProgramBytes));
}
BENCHMARK(BM_ProgramChecksumOnOneThread)->Unit(benchmark::kMillisecond)->Iterations(5);
