/*
 * Tests the link between CEventSource and CEventListener, which either side can break by
 * disconnecting or by being destroyed. Bus owns one source and its listeners, and each Recorder
 * adds its letter to a shared log, so the string from Bus::Fire shows who was called and in what
 * order. The last test changes the connections, or destroys objects, from inside OnEvent while
 * Fire is still going through the listeners.
 */
#include "foundation/events/Events.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes its name into the shared log when called, then runs its action once.
struct Recorder : CEventListener {
    Recorder(char name, std::string& log) : name(name), log(log) {}
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override {
        log += name;
        lastId = sourceId;
        lastA = a;
        lastB = b;
        // The action is moved into a local before it runs, so the callable outlives this recorder
        // if it destroys it. No member may be touched after the call, and the log entry has to be
        // written before it.
        if (auto act = std::move(action)) act();  // may destroy this
    }
    char name;
    std::string& log;
    std::function<void()> action;
    int lastId = 0;
    intptr_t lastA = 0, lastB = 0;
};

// A source with listeners 'A', 'B', ... connected in that order.
struct Bus {
    explicit Bus(int count) : source(std::make_unique<CEventSource>(kEventServer)) {
        for (int i = 0; i < count; ++i) Add();
    }
    Recorder* Add() {
        // The letter comes from the number of slots. Tests destroy a recorder by resetting its
        // slot, not by erasing it, so letters and positions keep matching. The recorders live on
        // the heap and stay in place when the vector grows during a Fire.
        auto r = std::make_unique<Recorder>(char('A' + listeners.size()), log);
        source->Connect(r.get(), "test");
        listeners.push_back(std::move(r));
        return listeners.back().get();
    }
    // The slot must still hold its recorder, since a reset one would be a null dereference.
    Recorder& operator[](char name) { return *listeners[size_t(name - 'A')]; }
    std::string Fire(CEventListener* sender = nullptr) {
        log.clear();
        if (source) source->Fire(sender, 1, 2);
        return log;
    }
    // Declared before the listeners so that it is destroyed after them, as each Recorder holds a
    // reference to it.
    std::string log;
    std::unique_ptr<CEventSource> source;
    std::vector<std::unique_ptr<Recorder>> listeners;
};

}  // namespace

TEST(Events, NamesOfTheSources) {
    EXPECT_STREQ(EventSourceName(kEventTimer10), "Timer10");
    EXPECT_STREQ(EventSourceName(kEventTimer1Min), "Timer1Min");
    EXPECT_STREQ(EventSourceName(kEventPreRcvRconData), "PreRcvRconData");
    EXPECT_STREQ(EventSourceName(kEventManagement), "Management");
    EXPECT_STREQ(EventSourceName(0), "");
    EXPECT_STREQ(EventSourceName(13), "");
    CEventSource settings(kEventSettings);
    EXPECT_EQ(settings.GetId(), 11);
    EXPECT_STREQ(settings.GetName(), "Settings");
}

TEST(Events, FireCallsInConnectionOrderWithIdAndArguments) {
    Bus bus(3);
    EXPECT_EQ(bus.Fire(), "ABC");
    EXPECT_EQ(bus['B'].lastId, kEventServer);
    EXPECT_EQ(bus['B'].lastA, 1);
    EXPECT_EQ(bus['B'].lastB, 2);
    CEventSource empty(kEventSettings);
    empty.Fire(nullptr, 0, 0);
}

TEST(Events, SenderIsSkippedUnlessAlways) {
    Bus bus(3);
    EXPECT_EQ(bus.Fire(&bus['B']), "AC");
    bus.source->Connect(&bus['B'], "again", true);  // also moves B to the end
    EXPECT_EQ(bus.Fire(&bus['B']), "ACB");
    bus.source->Connect(&bus['B'], "again", false);  // the flag is replaced
    EXPECT_EQ(bus.Fire(&bus['B']), "AC");
}

TEST(Events, ConnectingTwiceLeavesOneConnectionAtTheEnd) {
    Bus bus(3);
    bus.source->Connect(&bus['A'], "twice");
    EXPECT_EQ(bus.source->GetListenerCount(), 3u);
    EXPECT_EQ(bus.Fire(), "BCA");
}

TEST(Events, DisconnectBothSides) {
    Bus bus(2);
    CEventSource other(kEventServerList);
    other.Connect(&bus['A'], "other");
    // The result tells whether there was a connection to remove, so the second call gives false.
    EXPECT_TRUE(bus.source->Disconnect(&bus['A']));
    EXPECT_FALSE(bus.source->Disconnect(&bus['A']));
    EXPECT_FALSE(bus['A'].IsConnectedTo(*bus.source));
    EXPECT_TRUE(bus['A'].IsConnectedTo(other));
    EXPECT_EQ(bus.Fire(), "B");

    bus['A'].DisconnectAll();
    EXPECT_FALSE(other.IsConnected(&bus['A']));
    bus.source->Connect(&bus['A'], "back");
    other.Connect(&bus['A'], "back");
    bus.source->DisconnectAll();
    EXPECT_EQ(bus.Fire(), "");
    EXPECT_FALSE(bus['A'].IsConnectedTo(*bus.source));
    EXPECT_TRUE(bus['A'].IsConnectedTo(other));
}

TEST(Events, DestroyingEitherSideDisconnects) {
    Bus bus(3);
    auto other = std::make_unique<CEventSource>(kEventServerList);
    other->Connect(&bus['B'], "other");
    bus.listeners[1].reset();
    EXPECT_EQ(bus.source->GetListenerCount(), 2u);
    EXPECT_EQ(other->GetListenerCount(), 0u);
    EXPECT_EQ(bus.Fire(), "AC");

    other->Connect(&bus['A'], "other");
    bus.source.reset();
    EXPECT_TRUE(bus['A'].IsConnectedTo(*other));
    other.reset();
    // A and C hold no entry of the destroyed sources: destroying them is clean.
    bus.listeners.clear();
}

TEST(Events, CopiedListenerStartsUnconnected) {
    Bus bus(1);
    // The copy shares the name and the log, so if the connection had been copied too, the log
    // would read "AA".
    Recorder copy(bus['A']);
    EXPECT_FALSE(copy.IsConnectedTo(*bus.source));
    EXPECT_EQ(bus.Fire(), "A");
}

// What one listener's OnEvent does to the bus while a Fire walks it (A B C D).
TEST(Events, ReentrantChangesDuringFire) {
    struct Case {
        const char* what;
        char actor;
        std::function<void(Bus&)> action;
        // first is the log of the Fire in which the action runs, and second that of the next one,
        // when the action is spent.
        std::string first, second;
    };
    // In "fires again" the outer walk logs AB, the inner one ABCD, and the outer one then goes on
    // with CD, which gives ABABCDCD. A listener connected by B is reached in the same walk, but
    // one connected by D, the last, has to wait for the next Fire.
    const Case cases[] = {
        {"disconnects itself", 'B', [](Bus& b) { b.source->Disconnect(&b['B']); }, "ABCD", "ACD"},
        {"destroys itself", 'B', [](Bus& b) { b.listeners[1].reset(); }, "ABCD", "ACD"},
        {"disconnects the next", 'B', [](Bus& b) { b.source->Disconnect(&b['C']); }, "ABD", "ABD"},
        {"destroys the next", 'B', [](Bus& b) { b.listeners[2].reset(); }, "ABD", "ABD"},
        {"destroys the last two", 'B', [](Bus& b) { b.listeners[2].reset(); b.listeners[3].reset(); }, "AB", "AB"},
        {"destroys an earlier one", 'C', [](Bus& b) { b.listeners[0].reset(); }, "ABCD", "BCD"},
        {"disconnects everybody", 'B', [](Bus& b) { b.source->DisconnectAll(); }, "AB", ""},
        {"connects a new one", 'B', [](Bus& b) { b.Add(); }, "ABCDE", "ABCDE"},
        {"the last connects a new one", 'D', [](Bus& b) { b.Add(); }, "ABCD", "ABCDE"},
        {"destroys the source", 'B', [](Bus& b) { b.source.reset(); }, "AB", ""},
        {"fires again", 'B', [](Bus& b) { b.source->Fire(nullptr, 0, 0); }, "ABABCDCD", "ABCD"},
        {"fires again; the inner walk drops the next", 'B',
         [](Bus& b) {
             // The outer walk has already passed A, so this action first runs in the inner one.
             // That walk logs A, B and D, and the outer walk must also step over the destroyed C,
             // which leaves D: AB + ABD + D.
             b['A'].action = [&b] { b.listeners[2].reset(); };
             b.source->Fire(nullptr, 0, 0);
         },
         "ABABDD", "ABD"},
        {"fires again; the inner walk destroys the source", 'B',
         [](Bus& b) {
             // Both walks have to stop once the source is gone, so nothing follows the inner A.
             b['A'].action = [&b] { b.source.reset(); };
             b.source->Fire(nullptr, 0, 0);
         },
         "ABA", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bus bus(4);
        bus[c.actor].action = [&bus, &c] { c.action(bus); };
        EXPECT_EQ(bus.Fire(), c.first);
        EXPECT_EQ(bus.Fire(), c.second);
    }
}
