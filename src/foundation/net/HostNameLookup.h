#pragma once
// Host-name lookups that keep the event loop free: each request resolves on
// a worker thread and its answer runs on the loop thread. Requests are made
// for a purpose (any text, such as "master"); a newer request for the same
// purpose makes an older one stale, and a stale answer is dropped unseen.
//
// Owned and used on the loop thread. The loop must outlive this object;
// destroying it drops every pending answer and no worker posts afterwards.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/net/Endpoint.h"

namespace platform {
class EventLoop;
}

class HostNameLookup {
public:
    struct Result {
        std::string name;
        uint32_t ip = kIpNone;  // network byte order; kIpNone when none
        std::string error;      // why there is no address
        // The name gave an address other than 0.0.0.0 and 255.255.255.255.
        bool Ok() const { return ip != kIpNone && ip != 0; }
    };
    using Callback = std::function<void(const Result&)>;

    explicit HostNameLookup(platform::EventLoop& loop);
    ~HostNameLookup();
    HostNameLookup(const HostNameLookup&) = delete;
    HostNameLookup& operator=(const HostNameLookup&) = delete;

    // Resolves name (a dotted address or a host name; first IPv4 address) and
    // calls done on the loop thread, never before this call returns. Replaces
    // an earlier request of the same purpose.
    void Lookup(const std::string& purpose, std::string name, Callback done);
    // The name of ip (network order) as ReverseResolveBlocking gives it:
    // result.name, empty with result.error set when there is none; result.ip
    // is ip. As Lookup otherwise.
    void ReverseLookup(const std::string& purpose, uint32_t ip, Callback done);
    // Drops the pending request of purpose, if any.
    void Cancel(const std::string& purpose);
    bool IsPending(const std::string& purpose) const;

private:
    struct Shared;
    // Runs work on asked on a worker and delivers the result for purpose
    // (asked with the error when no worker starts).
    void Run(const std::string& purpose, Callback done, Result asked, void (*work)(Result&));
    static void Deliver(const std::shared_ptr<Shared>& shared, const std::string& purpose,
                        uint64_t ticket, Result result);
    std::shared_ptr<Shared> shared_;
};
