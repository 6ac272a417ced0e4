// What the UDP socket adds to each datagram it sends: the settings it reads
// ("Socks5Enable", "MultiPort") and its bookkeeping, against a bare sendto.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "BenchSettings.h"
#include "engine/QVOXSocket.h"
#include "model/ErrorLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "platform/PollEventLoop.h"

namespace {

struct Fixture {
    Fixture() {
        for (int i = 0; i < 100; ++i) CRegistrySettings::WriteDword("Settings", "Value" + std::to_string(i), i);
        // A bound socket that never reads: datagrams to it are dropped once
        // its buffer is full, and sending stays cheap and successful.
        sink = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(sink, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(sink, reinterpret_cast<sockaddr*>(&address), &length);
        to = CEndpoint(address);
        socket.Init(0);
    }
    ~Fixture() { close(sink); }

    bench::TempSettings settings;
    int sink = -1;
    CEndpoint to;
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    CEventSource timer1000{kEventTimer1000};
    core::CErrorLog errors{clock};
    CQVOXSocket socket{loop, clock, timer1000, errors};
};

const char kQuery[] = "\xff\xff\xff\xffgetstatus\n";

void BM_SendTo(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) f.socket.SendTo(kQuery, sizeof kQuery - 1, f.to);
}
BENCHMARK(BM_SendTo);

void BM_BareSendTo(benchmark::State& state) {
    Fixture f;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = f.to.ToSockAddr();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            sendto(fd, kQuery, sizeof kQuery - 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    close(fd);
}
BENCHMARK(BM_BareSendTo);

}  // namespace
