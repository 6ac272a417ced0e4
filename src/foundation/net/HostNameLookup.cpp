/*
 * A request is filed under its purpose with a fresh ticket, worked on by a detached thread and
 * posted back to the loop, where its ticket must match the one on file before the callback runs.
 * Callbacks stay in the pending table on the loop thread; workers carry only the ticket and the
 * data. The shared state is reference-counted, so it lasts until the last worker or posted task
 * lets go of it.
 */
#include "foundation/net/HostNameLookup.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/EventLoop.h"

// What the workers share with the owner. A worker holds it past the owner's
// end; loop turns null then, under the mutex, so no worker posts afterwards.
struct HostNameLookup::Shared {
    std::mutex mutex;
    platform::EventLoop* loop = nullptr;
    // Loop thread only: the live request of each purpose.
    struct Pending {
        uint64_t ticket;
        Callback done;
    };
    std::unordered_map<std::string, Pending> pending;
    uint64_t nextTicket = 1;
};

HostNameLookup::HostNameLookup(platform::EventLoop& loop) : shared_(std::make_shared<Shared>()) {
    shared_->loop = &loop;
}

HostNameLookup::~HostNameLookup() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->loop = nullptr;
    }
    // Destroys the callbacks now, on the loop thread, instead of leaving them to whichever worker
    // drops the last reference.
    shared_->pending.clear();
}

void HostNameLookup::Lookup(const std::string& purpose, std::string name, Callback done) {
    Result asked;
    asked.name = std::move(name);
    Run(purpose, std::move(done), std::move(asked), [](Result& result) {
        result.ip = ResolveIpBlocking(result.name, &result.error);
        if (result.ip == 0) result.error = "The name resolves to 0.0.0.0";
    });
}

void HostNameLookup::ReverseLookup(const std::string& purpose, uint32_t ip, Callback done) {
    Result asked;
    asked.ip = ip;
    Run(purpose, std::move(done), std::move(asked),
        [](Result& result) { result.name = ReverseResolveBlocking(result.ip, &result.error); });
}

void HostNameLookup::Run(const std::string& purpose, Callback done, Result asked, void (*work)(Result&)) {
    const uint64_t ticket = shared_->nextTicket++;
    // Overwrites an older entry: if "master" was given ticket 1 and then 2, only 2 is on file, and
    // the answer carrying 1 is dropped.
    shared_->pending[purpose] = Shared::Pending{ticket, std::move(done)};
    try {
        // Detached: a lookup can take as long as the resolver's time-outs, and
        // the program must be able to end meanwhile.
        std::thread([shared = shared_, purpose, ticket, result = asked, work]() mutable {
            work(result);
            Deliver(shared, purpose, ticket, std::move(result));
        }).detach();
    } catch (const std::system_error& e) {
        // asked is still whole here, because the thread's lambda took a copy of it.
        asked.error = e.what();
        Deliver(shared_, purpose, ticket, std::move(asked));
    }
}

void HostNameLookup::Deliver(const std::shared_ptr<Shared>& shared, const std::string& purpose,
                             uint64_t ticket, Result result) {
    // Held across the Post, so the destructor cannot finish between the check of loop and its use.
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (!shared->loop) return;
    shared->loop->Post([shared, purpose, ticket, result = std::move(result)] {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (!shared->loop) return;
        }
        auto it = shared->pending.find(purpose);
        if (it == shared->pending.end() || it->second.ticket != ticket) return;
        Callback done = std::move(it->second.done);
        // Erased before the callback runs, so that done may file a new request for the same
        // purpose.
        shared->pending.erase(it);
        if (done) done(result);
    });
}

void HostNameLookup::Cancel(const std::string& purpose) { shared_->pending.erase(purpose); }

bool HostNameLookup::IsPending(const std::string& purpose) const {
    return shared_->pending.count(purpose) != 0;
}
