// The range list as the master's answers fill it, past its trim. The input is
// short records (SizedRecords); by the choice's low two bits:
//   0, 1  a run (MasterSide::RangeRun): ranges looked up one after another,
//         each answered at once (0) or all after the last lookup (1); a
//         count of FF runs past the list's first trim;
//   2     time passing: the first two bytes in seconds (validities and
//         the waits for answers end);
//   3     a datagram from the master, scrambled here as it arrives.
// Every range stored sweeps the list, so an input that reaches the trim
// takes about a second: this target keeps such inputs away from master_udp.
// Afterwards every range kept is plausible, within its caps and answers for
// its first address.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "MasterSide.h"
#include "SizedRecords.h"
#include "model/UserInterface.h"
#include "support/ManualTimerLoop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::ManualClock clock;
    testsupport::ManualTimerLoop loop(clock);
    NullSender sender;
    core::CNoUserInterface ui(loop);
    master::CMasterServerUDP::Services services(loop, clock, sender, ui);
    services.randomByte = FixedRandom;
    services.classifyAddress = [](uint32_t) { return kAddressRemote; };
    master::CMasterServerUDP udp(services);
    const CEndpoint master(htonl(0x7F000001), 12400);
    udp.SetEndpoints(master, {});

    MasterSide side{udp, master, MasterSide::kLongRun};
    SizedRecords records(data, size);
    uint8_t choice = 0;
    std::string bytes;
    const auto maxFill = [](uint8_t choice) { return choice & 2 ? kMaxDatagram : kMaxRunTemplate; };
    while (records.Next(choice, bytes, maxFill)) {
        switch (choice & 3) {
        case 0:
        case 1: side.RangeRun(bytes, (choice & 3) == 0, clock); break;
        case 2: {
            std::string_view rest = bytes;
            clock.Advance(1000 * int64_t(TakeNumber(rest, 2)));
            loop.RunDueTimers();
            break;
        }
        default: side.Send(std::move(bytes)); break;
        }
    }
    CheckRanges(udp);
    return 0;
}
