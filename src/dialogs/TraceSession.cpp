/*
 * Turns a target text into a running trace and carries probes and replies between engine and
 * transport. Start settles on an address, Begin makes sure that the transport is open, and the
 * engine then calls back into Send; replies come in through the loop's watch on the socket and go
 * to the engine's OnReply. Lookups are filed under purpose_ and its " reverse" variant, so that
 * Start and the destructor can cancel them. An opened transport is kept from one trace to the
 * next.
 */
#include "dialogs/TraceSession.h"

#include <arpa/inet.h>

#include <cstdio>

#include "foundation/events/DebugLog.h"
#include "foundation/net/HostNameLookup.h"
#include "foundation/text/StringEx.h"
#include "platform/Clock.h"

namespace {

constexpr unsigned kStrProbingIcmp = 63041;
constexpr unsigned kStrProbingUdp = 63042;
constexpr unsigned kStrInitFailed = 63043;
constexpr unsigned kStrCannotResolve = 63044;
constexpr unsigned kStrTtlFailed = 63045;
constexpr unsigned kStrSendFailed = 63046;
constexpr int kLoggedHops = 20;

// Compares the leading bits only. bits must be 1 to 32, as shifting a 32-bit value by 32 is
// undefined. With 12 bits, 0xAC1F0001 and the network 0xAC100000 both shift down to 0xAC1 and
// match, while 0xAC200000 gives 0xAC2 and does not.
bool InRange(uint32_t hostOrder, uint32_t network, int bits) {
    return (hostOrder >> (32 - bits)) == (network >> (32 - bits));
}

}  // namespace

TraceSession::TraceSession(Services services, Hooks hooks)
    : services_(services),
      hooks_(std::move(hooks)),
      engine_(services.clock, {[this](const CTraceProbe& probe) { Send(probe); },
                               [this] {
                                   if (hooks_.refresh) hooks_.refresh();
                               },
                               [this](uint32_t ip) {
                                   services_.lookup.ReverseLookup(
                                       purpose_ + " reverse", ip, [this](const HostNameLookup::Result& result) {
                                           engine_.OnReverseName(result.ip, result.name);
                                       });
                               }}),
      random_(std::random_device{}() ^ services.clock.TickMs()) {
    char purpose[64];
    // The object's address keeps the purposes of live sessions apart, so cancelling for one leaves
    // another's lookups alone. The engine's reverse callback reads purpose_ when it runs, so
    // filling it after engine_ is built is early enough.
    snprintf(purpose, sizeof purpose, "trace route %p", static_cast<void*>(this));
    purpose_ = purpose;
}

TraceSession::~TraceSession() {
    // The lookup and watch callbacks capture this, so they are dropped before the members go.
    // watch_ is still 0 if no transport was opened.
    services_.lookup.Cancel(purpose_);
    services_.lookup.Cancel(purpose_ + " reverse");
    if (watch_) services_.loop.Unwatch(watch_);
}

uint32_t TraceSession::RandomPublicAddress(std::mt19937& random) {
    struct Block {
        uint32_t network;
        int bits;
    };
    static constexpr Block kNotPublic[] = {
        {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
        {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16}, {0xC6120000, 15},
        {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 3},
    };
    // Draws until an address lies outside all blocks. The last block's 3 bits alone cover
    // 0xE0000000 to 0xFFFFFFFF, an eighth of all values, so repeats are normal. Blocks are
    // compared in host order; only the result is converted.
    for (;;) {
        const uint32_t hostOrder = uint32_t(random());
        bool isPublic = true;
        for (const Block& block : kNotPublic) isPublic = isPublic && !InRange(hostOrder, block.network, block.bits);
        if (isPublic) return htonl(hostOrder);
    }
}

void TraceSession::Start(const std::string& text) {
    // Cancelled first, so that a late answer for the former text does not begin a trace to it.
    services_.lookup.Cancel(purpose_);
    services_.lookup.Cancel(purpose_ + " reverse");
    engine_.Reset();
    ttlErrorShown_ = false;
    sendErrorShown_ = false;
    if (text == "rand") {
        const uint32_t target = RandomPublicAddress(random_);
        if (hooks_.targetText) hooks_.targetText(CEndpoint(target, 0).GetIpText());
        Begin(target);
        return;
    }
    if (text == "randloop") {
        // The next second's timer picks the first address.
        randomLoop_ = true;
        return;
    }
    // An empty text just stops the former trace, as the reset above has already run.
    if (text.empty()) return;
    uint32_t target = kIpNone;
    // Dotted text that yields 0 or kIpNone is not begun directly; it goes on to the name lookup.
    if (ParseDottedIp(text, target) && target != kIpNone && target != 0) {
        Begin(target);
        return;
    }
    services_.lookup.Lookup(purpose_, text, [this](const HostNameLookup::Result& result) {
        if (!result.Ok()) {
            Status(CStringEx::FormatTranslated(kStrCannotResolve, result.name.c_str(), result.error.c_str()));
            return;
        }
        Begin(result.ip);
    });
}

void TraceSession::OnTimer1000() {
    if (!randomLoop_) return;
    // Logged before the restart, because Start resets the engine. Routes shorter than 20 hops are
    // passed over.
    if (engine_.Route().size() >= size_t(kLoggedHops))
        ConsoleTrace("Hops: %d %s\n", int(engine_.Route().size()), CEndpoint(engine_.Target(), 0).GetIpText().c_str());
    if (hooks_.targetText) hooks_.targetText("rand");
    Start("rand");
}

bool TraceSession::OpenTransport() {
    // The transport is opened once per session. After a failure no further attempt is made, and
    // later calls return false without a new status line.
    if (transport_.GetKind() != ProbeTransport::Kind::None) return true;
    if (transportFailed_) return false;
    std::string error;
    const bool opened = services_.kind == ProbeTransport::Kind::None
                            ? transport_.OpenBest(&error) != ProbeTransport::Kind::None
                            : transport_.Open(services_.kind, &error);
    if (!opened) {
        transportFailed_ = true;
        Status(CStringEx::FormatTranslated(kStrInitFailed, error.c_str()));
        return false;
    }
    watch_ = services_.loop.WatchFd(transport_.Fd(), platform::EventLoop::Readable, [this](unsigned) {
        transport_.Drain([this](const ProbeTransport::Reply& r) {
            engine_.OnReply({r.reached ? TraceReply::Kind::Reached : TraceReply::Kind::TimeExceeded, r.from,
                             r.sequence, r.sequenceKnown, r.hopIndex});
        });
    });
    Status(CStringEx::LoadTranslated(transport_.GetKind() == ProbeTransport::Kind::IcmpEcho ? kStrProbingIcmp
                                                                                            : kStrProbingUdp));
    return true;
}

void TraceSession::Begin(uint32_t target) {
    // The transport has to be open before the engine starts, since Send drops probes while there
    // is none.
    if (!OpenTransport()) return;
    engine_.Start(target);
}

void TraceSession::Send(const CTraceProbe& probe) {
    if (transport_.GetKind() == ProbeTransport::Kind::None) return;
    std::string ttlError, error;
    const bool sent = transport_.Send(engine_.Target(), probe.sequence, probe.hopIndex, &ttlError, &error);
    // A time-to-live error is checked apart from the send result, so either can be reported
    // without the other. The flags hold each message to one per trace, and Start clears them.
    if (!ttlError.empty() && !ttlErrorShown_) {
        ttlErrorShown_ = true;
        Status(CStringEx::FormatTranslated(kStrTtlFailed, ttlError.c_str()));
    }
    if (!sent && !sendErrorShown_) {
        sendErrorShown_ = true;
        Status(CStringEx::FormatTranslated(kStrSendFailed, error.c_str()));
    }
}

void TraceSession::Status(const std::string& line) {
    if (hooks_.status) hooks_.status(line);
}
