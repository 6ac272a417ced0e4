// The packet capture: draining 10,000 captured Quake 3 answers of as many
// servers must take under 100 ms, whether the drain adds the servers (the
// first batch) or updates them; and the capture thread must keep up with
// 20,000 datagrams a second on the loopback device. The second runs itself
// again inside unshare -rn, where it may capture, and reports the share of
// the datagrams received on the port that the capture handed on.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "dialogs/capture/CaptureDrain.h"
#include "dialogs/capture/PcapSource.h"
#include "dialogs/capture/CaptureHarness.h"
#include "model/ServerList.h"
#include "support/TestSupport.h"

namespace {

constexpr int kAnswers = 10000;
const char kStatus[] =
    "\xff\xff\xff\xffstatusResponse\n\\sv_hostname\\Captured Arena\\mapname\\q3dm17\\sv_maxclients\\16"
    "\\g_gametype\\0\\fraglimit\\20\\version\\Q3 1.32c linux-i386\\protocol\\68\\gamename\\baseq3\n"
    "12 48 \"Alice\"\n7 61 \"Bob\"\n3 35 \"Carol\"\n";

std::vector<CCapturedDatagram> Answers() {
    std::vector<CCapturedDatagram> batch;
    batch.reserve(kAnswers);
    for (int i = 0; i < kAnswers; ++i)
        batch.push_back({CEndpoint(htonl(0xC6330000u + uint32_t(i)), 27960), CEndpoint(htonl(0x0A000002), 50000),
                         std::string(kStatus, sizeof kStatus - 1)});
    return batch;
}

void BM_DrainTenThousandAnswers(benchmark::State& state) {
    const bool adding = state.range(0) == 0;
    const std::vector<CCapturedDatagram> batch = Answers();
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<capturetest::CaptureWorld>();
        CCaptureDrain drain(world->engine.Services(), capturetest::CaptureWorld::kCaptureList,
                            size_t(CurrentGameTable().count));
        if (!adding) drain.Drain(batch);
        state.ResumeTiming();
        drain.Drain(batch);
        state.PauseTiming();
        if (world->Captured().Size() != size_t(kAnswers)) state.SkipWithError("not every server was listed");
        world.reset();
        state.ResumeTiming();
    }
    state.SetLabel(adding ? "adding the servers (goal < 100 ms)" : "updating them (goal < 100 ms)");
}
BENCHMARK(BM_DrainTenThousandAnswers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr const char* kInside = "QVOX_BENCH_IN_NETNS";

// The datagrams waiting at fd, read: what really crossed the device (a
// loaded machine drops some before any tap sees them).
int Received(int fd) {
    char buffer[2048];
    int count = 0;
    while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++count;
    return count;
}

// 20,000 datagrams a second for two seconds to a port on 127.0.0.1 while
// the capture runs on "lo"; the share of those received that it handed on.
double CaptureShare(int& received) {
    CCaptureQueue queue;
    PcapOptions options;
    options.device = "lo";
    CPcapSource source(options);
    if (!source.Available() || !source.Start(queue)) return -1;
    // A bound receiver, as a real client is: no port-unreachable frame
    // doubles the traffic.
    const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = CEndpoint(htonl(INADDR_LOOPBACK), 27999).ToSockAddr();
    if (bind(receiver, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        close(receiver);
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const std::string payload(kStatus, sizeof kStatus - 1);
    using namespace std::chrono;
    // The thread opens the device after Start returns: it is capturing once
    // a first datagram comes through.
    for (const auto end = steady_clock::now() + seconds(10); queue.Empty() && steady_clock::now() < end;) {
        (void)sendto(fd, "ready", 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(milliseconds(20));
    }
    std::this_thread::sleep_for(milliseconds(CPcapSource::kReadTimeoutMs * 2));
    (void)queue.TakeAll();
    (void)Received(receiver);
    received = 0;
    const auto start = steady_clock::now();
    for (int ms = 0; ms < 2000; ++ms) {
        std::this_thread::sleep_until(start + milliseconds(ms));
        for (int i = 0; i < 20; ++i)
            (void)sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        received += Received(receiver);
    }
    // The last block of frames reaches the thread within its read timeout.
    size_t got = 0;
    for (const auto end = steady_clock::now() + milliseconds(CPcapSource::kReadTimeoutMs * 3);
         steady_clock::now() < end && got < size_t(received);) {
        got += queue.TakeAll().size();
        std::this_thread::sleep_for(milliseconds(50));
        received += Received(receiver);
    }
    source.Stop();
    close(fd);
    close(receiver);
    return double(got + queue.TakeAll().size()) / received;
}

void BM_CaptureKeepsUpWithTwentyThousandASecond(benchmark::State& state) {
    for (auto _ : state) {
        if (getenv(kInside) == nullptr) {
            // Capturing needs a network of our own.
            setenv(kInside, "1", 1);
            const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
            const int rc = testsupport::RunProgram(
                {"unshare", "-rn", self, "--benchmark_filter=BM_CaptureKeepsUpWithTwentyThousandASecond"});
            unsetenv(kInside);
            if (rc != 0) state.SkipWithError("the run inside unshare -rn failed (or namespaces are not allowed)");
            continue;
        }
        if (!testsupport::BringLoopbackUp()) {
            state.SkipWithError("loopback does not come up");
            continue;
        }
        int received = 0;
        const double share = CaptureShare(received);
        if (share < 0) {
            state.SkipWithError("libpcap is missing or the capture did not start");
            continue;
        }
        state.counters["received"] = received;
        state.counters["captured_share"] = share;
        state.SetLabel("goal: every datagram captured");
    }
}
BENCHMARK(BM_CaptureKeepsUpWithTwentyThousandASecond)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
