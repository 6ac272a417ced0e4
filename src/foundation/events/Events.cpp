/*
 * Delivers events synchronously from sources to listeners over connection records that sit in two
 * doubly linked lists at once, the source's and the listener's. Connect allocates a record, and
 * every removal, from either side or from a destructor, ends in Unlink, which takes it out of both
 * lists and frees it. Each running Fire keeps its cursor on its own stack, chained from walks_, so
 * that Unlink and the source's destructor can correct it while listeners run.
 */
#include "foundation/events/Events.h"

#include <iterator>

namespace detail {
// One connection, linked into both the source's list and the listener's list.
struct EventConnection {
    CEventSource* source;
    CEventListener* listener;
    const char* tag;
    bool always;
    // Counted in the source's asking_ while true, so the two must change together.
    bool asking;
    EventConnection* sourcePrev;
    EventConnection* sourceNext;
    EventConnection* listenerPrev;
    EventConnection* listenerNext;
};
}  // namespace detail

using detail::EventConnection;

// The id is the index, so the table must follow the order of EventSourceId; slot 0 only fills the
// gap before the first id.
const char* EventSourceName(int id) {
    static const char* const kNames[] = {
        "",         "Timer10",  "Timer100", "Timer1000", "Timer1Min", "BuddyList",  "RcvRconData",
        "PreRcvRconData", "Server", "ServerList", "MIRCBot", "Settings", "Management",
    };
    return id > 0 && id < static_cast<int>(std::size(kNames)) ? kNames[id] : "";
}

CEventListener::~CEventListener() { DisconnectAll(); }

// Ends because each Unlink moves first_ on to the next record.
void CEventListener::DisconnectAll() {
    while (first_) first_->source->Unlink(first_);
}

bool CEventListener::IsConnectedTo(const CEventSource& source) const {
    for (EventConnection* c = first_; c; c = c->listenerNext)
        if (c->source == &source) return true;
    return false;
}

CEventSource::CEventSource(int id, const char* name) : id_(id), name_(name ? name : "") {}

CEventSource::~CEventSource() {
    // Unlink calls the watch after each removal; clearing it first keeps this teardown from
    // calling into the watch's owner.
    demandWatch_ = nullptr;
    DisconnectAll();
    // Running Fires (a listener destroyed this source) must not touch it again.
    for (Walk* w = walks_; w; w = w->outer) w->sourceGone = true;
}

void CEventSource::Connect(CEventListener* listener, const char* tag, bool always) {
    if (!listener) return;
    // Has to come before the new record is built, which reads both last_ pointers: the record
    // dropped here may be either tail.
    Disconnect(listener);
    auto* c = new EventConnection{this, listener, tag, always, true, last_, nullptr, listener->last_, nullptr};
    (last_ ? last_->sourceNext : first_) = c;
    last_ = c;
    (listener->last_ ? listener->last_->listenerNext : listener->first_) = c;
    listener->last_ = c;
    ++asking_;
    if (demandWatch_) demandWatch_();
}

void CEventSource::SetAsking(CEventListener* listener, bool asking) {
    EventConnection* c = Find(listener);
    if (!c || c->asking == asking) return;
    c->asking = asking;
    asking ? ++asking_ : --asking_;
    if (demandWatch_) demandWatch_();
}

EventConnection* CEventSource::Find(const CEventListener* listener) const {
    for (EventConnection* c = first_; c; c = c->sourceNext)
        if (c->listener == listener) return c;
    return nullptr;
}

bool CEventSource::Disconnect(CEventListener* listener) {
    EventConnection* c = Find(listener);
    if (!c) return false;
    Unlink(c);
    return true;
}

void CEventSource::DisconnectAll() {
    while (first_) Unlink(first_);
}

void CEventSource::Unlink(EventConnection* c) {
    // Cursors move on before the record is freed. With A, B and C connected and A being called,
    // the cursor stands on B; if A disconnects B, it moves to C.
    for (Walk* w = walks_; w; w = w->outer)
        if (w->next == c) w->next = c->sourceNext;

    (c->sourcePrev ? c->sourcePrev->sourceNext : first_) = c->sourceNext;
    (c->sourceNext ? c->sourceNext->sourcePrev : last_) = c->sourcePrev;
    CEventListener* l = c->listener;
    (c->listenerPrev ? c->listenerPrev->listenerNext : l->first_) = c->listenerNext;
    (c->listenerNext ? c->listenerNext->listenerPrev : l->last_) = c->listenerPrev;
    if (c->asking) --asking_;
    delete c;
    // Runs last, when lists and count agree again, since the watch may read them.
    if (demandWatch_) demandWatch_();
}

// walks_ points at a local only for the duration of the call (Pop restores it).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
void CEventSource::Fire(CEventListener* sender, intptr_t a, intptr_t b) {
    if (!first_) return;
    Walk walk{first_, walks_, false};
    walks_ = &walk;
    // Pops the walk also when a listener throws.
    struct Pop {
        CEventSource* source;
        Walk* walk;
        ~Pop() {
            // Nested Fires end in reverse order of their start, so putting back outer is enough. A
            // destroyed source is left alone.
            if (!walk->sourceGone) source->walks_ = walk->outer;
        }
    } pop{this, &walk};

    while (EventConnection* c = walk.next) {
        // Advanced before the call, because the listener may free c; c is not read after OnEvent
        // for the same reason.
        walk.next = c->sourceNext;
        // A null sender skips nobody, as Connect refuses null listeners.
        if (!c->always && c->listener == sender) continue;
        c->listener->OnEvent(id_, a, b);
        if (walk.sourceGone) return;
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool CEventSource::IsConnected(const CEventListener* listener) const { return Find(listener) != nullptr; }

size_t CEventSource::GetListenerCount() const {
    size_t n = 0;
    for (EventConnection* c = first_; c; c = c->sourceNext) ++n;
    return n;
}
