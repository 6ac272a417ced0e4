#pragma once
// The program's one message bus: named event sources that call their
// listeners synchronously, in connection order. Sources and listeners belong
// to the loop thread and are not locked.
#include <cstddef>
#include <cstdint>
#include <functional>

// The sources of the program and their ids (listeners tell events apart by id).
enum EventSourceId : int {
    kEventTimer10 = 1,
    kEventTimer100 = 2,
    kEventTimer1000 = 3,
    kEventTimer1Min = 4,
    kEventBuddyList = 5,
    kEventRcvRconData = 6,
    kEventPreRcvRconData = 7,
    kEventServer = 8,
    kEventServerList = 9,
    kEventMIRCBot = 10,
    kEventSettings = 11,
    kEventManagement = 12,
};

// "Timer10", "Server", ... for the ids above; "" for any other.
const char* EventSourceName(int id);

class CEventSource;
namespace detail {
struct EventConnection;
}

class CEventListener {
public:
    CEventListener() = default;
    // A copy is a new listener: it starts with no connections.
    CEventListener(const CEventListener&) noexcept {}
    CEventListener& operator=(const CEventListener&) noexcept { return *this; }
    // Disconnects from every source. A derived class that may still receive
    // events while its own destructor runs disconnects first.
    virtual ~CEventListener();

    virtual void OnEvent(int sourceId, intptr_t a, intptr_t b) = 0;

    // Disconnects from every source, both sides.
    void DisconnectAll();
    bool IsConnectedTo(const CEventSource& source) const;

private:
    friend class CEventSource;
    detail::EventConnection* first_ = nullptr;
    detail::EventConnection* last_ = nullptr;
};

class CEventSource {
public:
    CEventSource(int id, const char* name);
    explicit CEventSource(EventSourceId id) : CEventSource(id, EventSourceName(id)) {}
    ~CEventSource();
    CEventSource(const CEventSource&) = delete;
    CEventSource& operator=(const CEventSource&) = delete;

    int GetId() const { return id_; }
    const char* GetName() const { return name_; }

    // Appends a connection; an earlier one of the same listener is dropped
    // first, so reconnecting moves the listener to the end and replaces its
    // flag and tag. tag labels the connection for diagnostics (a string
    // literal). With always set, Fire calls the listener even as the sender.
    void Connect(CEventListener* listener, const char* tag, bool always = false);
    // False when the listener was not connected.
    bool Disconnect(CEventListener* listener);
    void DisconnectAll();

    // Whether a listener wants the events made, for a source whose events cost
    // work to make (a timer): a connection asks unless its listener says
    // otherwise, so one connected only while it needs the events says
    // nothing. A listener that stays connected but has work only at times
    // asks while it has; it still hears events others asked for. Ignored for
    // a listener not connected; reconnecting asks again.
    void SetAsking(CEventListener* listener, bool asking);
    bool IsAsked() const { return asking_ != 0; }
    // Called after each change of the connections or of what they ask (not
    // while the source is destroyed); empty: none.
    void SetDemandWatch(std::function<void()> watch) { demandWatch_ = std::move(watch); }

    // Calls OnEvent(id, a, b) of every listener in connection order, skipping
    // the sender unless its connection has the always flag. A listener may
    // disconnect or destroy itself, other listeners or this source during the
    // call: a removed listener is not called afterwards, the others still are,
    // and a connection appended meanwhile is reached unless it was appended
    // while the last one was being called. Allocates nothing.
    void Fire(CEventListener* sender, intptr_t a, intptr_t b);

    bool IsConnected(const CEventListener* listener) const;
    size_t GetListenerCount() const;

private:
    friend class CEventListener;
    // One running Fire of this source. Fires nest when a listener fires the
    // same source again; each keeps the connection it will call next, and
    // unlinking a connection moves every cursor that points at it.
    struct Walk {
        detail::EventConnection* next;
        Walk* outer;
        bool sourceGone;
    };

    detail::EventConnection* Find(const CEventListener* listener) const;
    void Unlink(detail::EventConnection* connection);

    int id_;
    const char* name_;
    detail::EventConnection* first_ = nullptr;
    detail::EventConnection* last_ = nullptr;
    Walk* walks_ = nullptr;
    size_t asking_ = 0;
    std::function<void()> demandWatch_;
};
