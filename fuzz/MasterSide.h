#pragma once
// The master's side of the datagram part, for the targets that drive
// master::CMasterServerUDP: datagrams scrambled as they arrive, and runs made
// from a template, so caps of thousands of records are reached from a short
// input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "master/IPSpaceCache.h"
#include "master/MasterCodec.h"
#include "master/MasterMessage.h"
#include "master/MasterUdp.h"
#include "platform/Clock.h"

inline uint8_t FixedRandom() { return 0x5A; }

struct NullSender : master::IDatagramSender {
    void SendDatagram(std::string_view, const CEndpoint&) override {}
};

// The largest datagram UDP carries; an account message is held to about as
// much: no cap of one message needs more.
inline constexpr size_t kMaxDatagram = 65'507;
inline constexpr size_t kMaxAccountMessage = 64 * 1024;
// A run's template: a range answer's servers, a page's entry.
inline constexpr size_t kMaxRunTemplate = 4096;

// A little-endian number of the template's first bytes, as far as they go.
inline uint32_t TakeNumber(std::string_view& bytes, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size && !bytes.empty(); ++i, bytes.remove_prefix(1))
        value |= uint32_t(uint8_t(bytes[0])) << (8 * i);
    return value;
}

struct MasterSide {
    // A run's count is one byte; FF asks for as many as a run may have:
    // past the range list's first trim.
    static constexpr size_t kLongRun = master::CIPSpaceCache::kMaxRanges + master::CIPSpaceCache::kMaxRanges / 8;
    // Bytes of answers the runs of one input make at most.
    static constexpr size_t kRunBytes = size_t(1) << 20;

    master::CMasterServerUDP& udp;
    CEndpoint master;
    // Ranges the runs of one input may still look up and answer.
    size_t runRangesLeft;

    void Send(std::string message) const {
        master::ScrambleMessage(message, FixedRandom);
        if (!udp.ReceiveData(reinterpret_cast<const uint8_t*>(message.data()), message.size(), master))
            __builtin_trap();
    }

    // u32 first address, a count byte, then the answer's fields after its
    // range: ranges of 256 addresses from the first, each looked up (paced
    // as the program paces) and answered at once, or all after the last
    // lookup.
    void RangeRun(std::string_view bytes, bool answerAtOnce, platform::ManualClock& clock) {
        const uint32_t first = TakeNumber(bytes, 4);
        const size_t byte = TakeNumber(bytes, 1);
        const size_t count = std::min({byte == 0xFF ? kLongRun : byte, runRangesLeft, kRunBytes / (9 + bytes.size())});
        runRangesLeft -= count;
        const auto address = [first](size_t i) { return uint32_t(first + (i << 8)); };
        const auto answer = [&](size_t i) {
            Send(master::MasterWriter(uint8_t(master::MasterUdpReply::MSG_UDP_IPSPACE_INFO))
                     .U32(address(i))
                     .U32(address(i) + 255)
                     .Raw(bytes)
                     .Take());
        };
        core::IPSpaceRange found;
        for (size_t i = 0; i < count; ++i) {
            clock.Advance(master::CIPSpaceCache::kAnyRequestPauseMs);
            udp.LookupIPSpace(address(i), found, false);
            if (answerAtOnce) answer(i);
        }
        if (!answerAtOnce)
            for (size_t i = 0; i < count; ++i) answer(i);
    }

    // u16 count, u32 page, u32 next page, u32 first id, then an entry's
    // fields after its id: one page, its entries' ids counting up.
    void QueryPage(std::string_view bytes) const {
        const size_t wanted = TakeNumber(bytes, 2);
        const uint32_t page = TakeNumber(bytes, 4), next = TakeNumber(bytes, 4), id = TakeNumber(bytes, 4);
        const size_t count = std::min(wanted, (kMaxDatagram - 14) / (4 + bytes.size()));
        master::MasterWriter out{uint8_t(master::MasterUdpReply::MSG_UDP_BUDDY_QUERY)};
        out.Byte(0).U32(page).U32(next).U32(uint32_t(count));
        for (size_t i = 0; i < count; ++i) out.U32(uint32_t(id + i)).Raw(bytes);
        Send(out.Take());
    }
};

// Every range kept is plausible, within its caps and answers for its first
// address.
inline void CheckRanges(master::CMasterServerUDP& udp) {
    using master::CIPSpaceCache;
    if (udp.IPSpace().Ranges().size() > CIPSpaceCache::kMaxRanges) __builtin_trap();
    core::IPSpaceRange found;
    for (const master::IPSpaceRange& range : udp.IPSpace().Ranges()) {
        if (!CIPSpaceCache::Plausible(range) || !udp.LookupIPSpace(range.first, found, true)) __builtin_trap();
        if (range.servers.size() > CIPSpaceCache::kMaxRangeServers) __builtin_trap();
        for (const std::string* text : {&range.shortText, &range.name, &range.link})
            if (text->capacity() > std::max<size_t>(CIPSpaceCache::kMaxRangeText, 15)) __builtin_trap();
    }
}
