/*
 * Exercises the console history of a server state. A line goes in through AddLine, which cuts the
 * cache to its limits, ties a reply to the command waiting for it, marks lines that repeat
 * something already shown and tells the listeners. The fixture stamps lines from a manual clock,
 * so tests move time between lines to reach the edges of the matching window. The later tests
 * cover the data kept beside the lines: answer status, ban lists, the map list and what a reset
 * leaves alone.
 */
#include "model/ServerRconData.h"

#include <gtest/gtest.h>

#include "model/ServerState.h"
#include "support/IsolatedSettings.h"

namespace {

// Members are built in order: the context needs the clock and the state needs the context. The
// settings come first, so they are isolated before the state exists and until after it is gone.
class RconDataTest : public ::testing::Test {
protected:
    // The time is taken when the line is built, so the clock must be advanced before this call and
    // not between it and AddLine.
    CServerLogLine Line(int kind, std::string text, int state = kStateNone, int origin = 0) {
        return CServerLogLine(context.Now(), kind, std::move(text), state, origin);
    }
    // A log line with its event; fromStream sets the log-stream flag.
    CServerLogLine LogLine(std::string text, bool fromStream, int eventKind = LOGEVENT_SAY, std::string arg0 = "") {
        CServerLogLine l = Line(RLK_LOG, std::move(text));
        l.event = std::make_unique<CLogEvent>();
        l.event->kind = eventKind;
        l.event->flags = fromStream ? kEventFromLogStream : 0;
        l.event->args[0] = std::move(arg0);
        return l;
    }
    CServerRconData& Rcon() { return state.Rcon(); }
    // Needs at least one line in the cache. The reference points to a stored line, so it should be
    // fetched again after each AddLine.
    const CServerLogLine& Last() { return Rcon().ElementAt(Rcon().GetCount() - 1); }

    testsupport::IsolatedSettings settings;
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerState state{context, CEndpoint(0x0100007F, 27015)};
};

TEST_F(RconDataTest, CacheIsCutToItsLimitBeforeTheNewLine) {
    ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "RconCache", 200));
    for (int i = 0; i < 150; ++i) Rcon().AddLine(Line(RLK_REPLY, std::to_string(i)), false);
    EXPECT_EQ(Rcon().GetCount(), 150u);
    ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "RconCache", 100));
    // The cut comes before the new line is added. Of 150 lines the oldest 50 go, then "new" makes
    // 101, one more than the limit.
    Rcon().AddLine(Line(RLK_REPLY, "new"), false);
    ASSERT_EQ(Rcon().GetCount(), 101u);
    EXPECT_EQ(Rcon().ElementAt(0).text, "50");
    EXPECT_EQ(Last().text, "new");

    // A limit stored as a negative number keeps only the new line.
    ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "RconCache", 0xFFFFFFF6u));
    // 0xFFFFFFF6 is -10 as a signed number. It leaves no room for old lines and must not be taken
    // for a huge limit.
    Rcon().AddLine(Line(RLK_REPLY, "alone"), false);
    ASSERT_EQ(Rcon().GetCount(), 1u);
    EXPECT_THROW(Rcon().ElementAt(1), std::out_of_range);
}

// Large prints, asked for or not, hold no more than the byte cap whatever
// the line limit; a line past the cap alone is still kept.
TEST_F(RconDataTest, CacheIsCutToItsBytesBeforeTheNewLine) {
    ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "RconCache", 1000));
    const std::string print(60'000, '\n');
    // A hundred lines stay far below the limit of 1000, so only the byte cap can remove any.
    for (int i = 0; i < 100; ++i) Rcon().AddLine(Line(RLK_REPLY, std::to_string(i) + print), false);
    size_t bytes = 0;
    for (const CServerLogLine& line : Rcon().Lines()) bytes += line.text.size();
    EXPECT_EQ(Rcon().Bytes(), bytes);
    EXPECT_LE(bytes, CServerRconData::kMaxCacheBytes);
    // No more is dropped than needed: the space left is smaller than one further print, whose
    // number adds at most 2 digits.
    EXPECT_GT(bytes, CServerRconData::kMaxCacheBytes - print.size() - 2);
    EXPECT_EQ(Last().text, "99" + print);

    Rcon().AddLine(Line(RLK_REPLY, std::string(CServerRconData::kMaxCacheBytes + 1, 'x')), false);
    EXPECT_EQ(Rcon().GetCount(), 1u);
    EXPECT_EQ(Rcon().Bytes(), CServerRconData::kMaxCacheBytes + 1);
    // The oversized line has to go before this one fits, leaving the 5 bytes of "small".
    Rcon().AddLine(Line(RLK_REPLY, "small"), false);
    EXPECT_EQ(Rcon().Bytes(), 5u);
    // The byte total must follow removals as well as additions, or later cuts would be made from a
    // wrong sum.
    Rcon().RemoveAt(0, 1);
    EXPECT_EQ(Rcon().Bytes(), 0u);
}

TEST_F(RconDataTest, ReplyAnswersTheOldestWaitingCommandInTheWindow) {
    Rcon().AddLine(Line(RLK_STATUS, "older", kStateWaiting, 2), false);
    clock.Advance(1000);
    Rcon().AddLine(Line(RLK_STATUS, "newer", kStateWaiting, 1), false);
    clock.Advance(1000);
    // Both commands are still in the window, at 2000 and 1000 ms of age. The older one is
    // answered, and its origin 2 passes to the reply.
    Rcon().AddLine(Line(RLK_STATUS, "answer"), true);
    EXPECT_EQ(Rcon().ElementAt(0).GetState(), kStateAnswered);
    EXPECT_EQ(Rcon().ElementAt(1).GetState(), kStateWaiting);
    EXPECT_EQ(Last().GetOrigin(), 2);

    // Another kind answers only a probe command.
    Rcon().AddLine(Line(7, "other kind"), true);
    EXPECT_EQ(Rcon().ElementAt(1).GetState(), kStateWaiting);
    CServerLogLine probe = Line(9, "probe", kStateWaiting, 3);
    probe.flags |= kLineProbe;
    Rcon().AddLine(probe, false);
    // "newer" is still waiting and older than the probe, but it is passed over because its kind
    // differs from that of the reply. The probe flag lifts that condition.
    Rcon().AddLine(Line(7, "any answer"), true);
    // Index 4 is the probe: two commands, the answer and the line of another kind come before it.
    EXPECT_EQ(Rcon().ElementAt(4).GetState(), kStateAnswered);
    EXPECT_EQ(Last().GetOrigin(), 3);
}

TEST_F(RconDataTest, ReplyFromThreeSecondsOnLeavesTheCommandWaiting) {
    Rcon().AddLine(Line(RLK_STATUS, "cmd", kStateWaiting, 1), false);
    // Exactly 3000 ms is already too late; the window ends just before it.
    clock.Advance(3000);
    Rcon().AddLine(Line(RLK_STATUS, "late"), true);
    EXPECT_EQ(Rcon().ElementAt(0).GetState(), kStateWaiting);
    // A reply with no command found keeps the origin it came with, here 0.
    EXPECT_EQ(Last().GetOrigin(), 0);
    // Without match nothing is looked for.
    clock.SetNow(clock.NowMs1601() - 2000);
    // The clock was set back so that the command is 1000 ms old and would match again. Only the
    // false argument keeps it waiting.
    Rcon().AddLine(Line(RLK_STATUS, "unmatched"), false);
    EXPECT_EQ(Rcon().ElementAt(0).GetState(), kStateWaiting);
}

TEST_F(RconDataTest, BF1942MarksTheNewestCommandWhateverItsAge) {
    // This game kind changes the search: it starts from the newest line, and neither age nor kind
    // matters.
    state.SetGameKind(16);
    Rcon().AddLine(Line(RLK_REPLY, "first", kStateWaiting, 1), false);
    Rcon().AddLine(Line(RLK_REPLY, "second", kStateWaiting, 2), false);
    // The note lies between the command and the reply and must be skipped, since it is not waiting
    // for anything.
    Rcon().AddLine(Line(RLK_NOTE, "note"), false);
    clock.Advance(60000);
    Rcon().AddLine(Line(0, "reply of any kind"), true);
    EXPECT_EQ(Rcon().ElementAt(0).GetState(), kStateWaiting);
    EXPECT_EQ(Rcon().ElementAt(1).GetState(), kStateAnswered);
    EXPECT_EQ(Last().GetOrigin(), 2);
}

TEST_F(RconDataTest, ConsoleRepeatOfALogStreamLineIsMarked) {
    Rcon().AddLine(LogLine("L 01/01/2006 - 00:00:00: \"a<1><2><>\" say \"hi\"", true), true);
    // The last millisecond at which the console copy still counts as a repeat.
    clock.Advance(2999);
    CServerLogLine echo = LogLine("L 01/01/2006 - 00:00:00: \"a<1><2><>\" say \"hi\"", false);
    Rcon().AddLine(echo, true);
    // The mark goes on the later console copy, while the line from the stream stays as it was.
    EXPECT_TRUE(Last().event->flags & kEventDuplicate);
    EXPECT_FALSE(Rcon().ElementAt(0).event->flags & kEventDuplicate);
    clock.Advance(1);  // 3000 ms after the stream line: no longer a repeat
    // The echo added just before has the same text and is 1 ms old, but it did not come from the
    // stream, so it cannot make this line a repeat.
    Rcon().AddLine(LogLine(echo.text, false), true);
    EXPECT_FALSE(Last().event->flags & kEventDuplicate);
}

TEST_F(RconDataTest, LoggedRconCommandEchoesOurCommand) {
    Rcon().AddLine(Line(RLK_REPLY, "sv_gravity 800", kStateWaiting, 2), false);
    // The logged command equals the text of our waiting one, so the line is marked as a repeat and
    // takes over its origin 2.
    Rcon().AddLine(LogLine("Rcon: \"rcon 1 pw sv_gravity 800\"", true, LOGEVENT_RCON, "sv_gravity 800"), true);
    EXPECT_TRUE(Last().event->flags & kEventDuplicate);
    EXPECT_EQ(Last().GetOrigin(), 2);
    // Another event of the stream stops at the first command.
    Rcon().AddLine(LogLine("say", true, LOGEVENT_SAY, "sv_gravity 800"), true);
    // The argument is the same as before, so it is the event kind that makes the difference.
    EXPECT_FALSE(Last().event->flags & kEventDuplicate);
}

TEST_F(RconDataTest, HL2MarksLinesContainingARecentCommand) {
    state.SetGameKind(40);
    Rcon().AddLine(Line(RLK_REPLY, "outside run", kStateAnswered, 3), false);
    Rcon().AddLine(Line(RLK_REPLY, "break"), false);
    Rcon().AddLine(Line(RLK_REPLY, "kick Bob", kStateAnswered, 1), false);
    Rcon().AddLine(Line(RLK_REPLY, "", kStateWaiting, 2), false);  // empty: contained in anything
    // The search back from the log line has to pass this plain reply before it reaches the
    // commands.
    Rcon().AddLine(Line(RLK_REPLY, "unrelated reply"), false);
    CServerLogLine log = LogLine("L ...: rcon from \"1.2.3.4\": command \"kick Bob\"", false, LOGEVENT_RCON,
                                 "kick Bob now");
    log.kind = 0;  // no answer search: only the containment rule applies
    Rcon().AddLine(log, true);
    EXPECT_TRUE(Last().event->flags & kEventDuplicate);
    EXPECT_EQ(Last().GetOrigin(), 1);  // the oldest of the run wins
    EXPECT_EQ(Rcon().ElementAt(3).GetState(), kStateWaiting);  // not marked answered
    EXPECT_EQ(Rcon().ElementAt(0).GetState(), kStateAnswered);
}

// Notes the id and text of each event. With reenter set it also tries to add a line during the
// event, which must be refused. The pointer is not owned, and null means record only.
struct Recorder : CEventListener {
    std::vector<std::string> seen;
    CServerRconData* reenter = nullptr;
    void OnEvent(int id, intptr_t a, intptr_t b) override {
        // The first argument carries the address of the stored line as an integer. The text is
        // copied because the line may be gone later.
        seen.push_back(std::to_string(id) + ":" + reinterpret_cast<CServerLogLine*>(a)->text);
        if (reenter) {
            EXPECT_FALSE(reenter->AddLine(CServerLogLine(0, 3, "inner", 0, 0), false));
        }
    }
};

TEST_F(RconDataTest, BothEventsSeeTheStoredLineAndListenersCannotAddLines) {
    Recorder recorder;
    std::vector<std::string> hook;
    context.rcvRconData = [&](CServerState& s, CServerLogLine& l) {
        EXPECT_EQ(&s, &state);
        hook.push_back(l.text);
        EXPECT_FALSE(s.Rcon().AddLine(CServerLogLine(0, 3, "from hook", 0, 0), false));
    };
    state.PreRcvRconData().Connect(&recorder, "test");
    recorder.reenter = &Rcon();
    EXPECT_TRUE(Rcon().AddLine(Line(RLK_REPLY, "hello"), true));
    // A single entry shows that the refused inner line raised no event of its own.
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"7:hello"});
    EXPECT_EQ(hook, std::vector<std::string>{"hello"});
    // Neither the listener's line nor the hook's line got in.
    EXPECT_EQ(Rcon().GetCount(), 1u);
    EXPECT_TRUE(Rcon().AddLine(Line(RLK_REPLY, "again"), true));  // the guard is lifted afterwards
    EXPECT_EQ(Rcon().GetCount(), 2u);

    // A listener that empties the cache: the hook is not handed a line that is gone.
    struct Remover : CEventListener {
        CServerRconData* rcon;
        // More lines are asked for than the cache holds, so the count must be clipped.
        void OnEvent(int, intptr_t, intptr_t) override { rcon->RemoveAt(0, 100); }
    } remover;
    remover.rcon = &Rcon();
    recorder.reenter = nullptr;
    state.PreRcvRconData().Connect(&remover, "test");
    // Drops the earlier texts, so an empty vector below means the hook was not called for "gone".
    hook.clear();
    // The result is still true: the line was accepted and stored, even though a listener removed
    // it before the call returned.
    EXPECT_TRUE(Rcon().AddLine(Line(RLK_REPLY, "gone"), true));
    EXPECT_TRUE(hook.empty());
    EXPECT_EQ(Rcon().GetCount(), 0u);
}

TEST_F(RconDataTest, ResetKeepsWhatOutlivesIt) {
    Rcon().AddLine(Line(RLK_REPLY, "x"), false);
    Rcon().logAddress = CEndpoint(0x0100007F, 27500);
    Rcon().rconVersion = "1.1.2.0";
    Rcon().pluginsTime = 7;
    Rcon().challenge = 99;
    // The default is 2, so 0 makes the effect of the reset visible.
    Rcon().printMode = 0;
    Rcon().AddMap("de_dust", "de_dust");
    EXPECT_TRUE(Rcon().SetAnswerType(kRconStatusBadPassword));
    state.Reset();
    EXPECT_EQ(Rcon().GetCount(), 0u);
    // The log address, the version and pluginsTime outlive the reset, while the lines, challenge,
    // print mode, maps and status return to their starting values.
    EXPECT_EQ(Rcon().logAddress, CEndpoint(0x0100007F, 27500));
    EXPECT_EQ(Rcon().rconVersion, "1.1.2.0");
    EXPECT_EQ(Rcon().pluginsTime, 7);
    EXPECT_EQ(Rcon().challenge, 0u);
    EXPECT_EQ(Rcon().printMode, 2);
    EXPECT_TRUE(Rcon().maps.empty());
    EXPECT_EQ(Rcon().rconStatus, kRconStatusUnknown);
}

TEST_F(RconDataTest, AnswerTypeCountsRepeats) {
    clock.SetNow(5000);
    EXPECT_TRUE(Rcon().SetAnswerType(kRconStatusBadChallenge));
    EXPECT_EQ(Rcon().rconStatusCount, 1);
    EXPECT_EQ(Rcon().rconStatusTime, 5000);
    clock.Advance(10);
    // The result tells whether the status changed. A repeat returns false and raises the count,
    // but keeps the time at which the status was first seen.
    EXPECT_FALSE(Rcon().SetAnswerType(kRconStatusBadChallenge));
    EXPECT_EQ(Rcon().rconStatusCount, 2);
    EXPECT_EQ(Rcon().rconStatusTime, 5000);
    // Another status starts its own count at 1.
    EXPECT_TRUE(Rcon().SetAnswerType(kRconStatusOk));
    EXPECT_EQ(Rcon().rconStatusCount, 1);
}

TEST_F(RconDataTest, BanListsSortStablyLargestFirst) {
    using ID = CGlobalPlayerID;
    Rcon().idBans = {{ID::Make(ID::kWONID, 5), "a", ""},
                     {ID::FromSteam("STEAM_0:0:1"), "b", ""},
                     {ID::Make(ID::kWONID, 5), "c", ""},
                     {ID::Make(ID::kWONID, 9), "d", ""}};
    Rcon().ipBans = {{ID::FromIP("1.2.3.4"), "x", ""}, {ID::FromIP("9.0.0.1"), "y", ""}};
    // The durations serve as labels for reading off the order. The Steam ID b comes before the WON
    // IDs, among those 9 comes before 5, and the equal entries a and c keep their order.
    Rcon().SortBanLists();
    std::string order;
    for (const RconBanRecord& b : Rcon().idBans) order += b.duration;
    EXPECT_EQ(order, "bdac");
    EXPECT_EQ(Rcon().ipBans[0].duration, "y");
}

TEST_F(RconDataTest, MapListKeepsTheFirstOfEachListedTextAndRoundTrips) {
    Rcon().AddMap("de_dust", "de_dust");
    // The listed text is the key, so this second "de_dust" is dropped and the first map name
    // stays.
    Rcon().AddMap("de_dust", "other");
    Rcon().AddMap("cs_office (hostage)", "cs_office");
    ASSERT_EQ(Rcon().maps.size(), 2u);
    EXPECT_EQ(Rcon().maps[0].map, "de_dust");

    // The layout is an 8-byte time, 0x2710 or 10000 with the low byte first, a 4-byte count, then
    // strings that each follow a length byte; 0x13 is the 19 characters of "cs_office (hostage)".
    // The explicit sizes keep the embedded zero bytes. The literals are split because "de" would
    // otherwise be read as part of the hex escape.
    std::string bytes = std::string("\x10\x27\0\0\0\0\0\0", 8) + std::string("\x02\0\0\0", 4) +
                        "\x07" "de_dust" "\x07" "de_dust" "\x13" "cs_office (hostage)" "\x09" "cs_office";
    Rcon().mapsTime = 10000;
    ArchiveWriter writer;
    Archive out(writer);
    Rcon().SerializeMaps(out);
    EXPECT_EQ(writer.Bytes(), bytes);

    CServerState other(context);
    // This entry must vanish, since loading replaces the list and does not add to it.
    other.Rcon().AddMap("stale", "stale");
    ArchiveReader reader(bytes);
    Archive in(reader);
    other.Rcon().SerializeMaps(in);
    EXPECT_EQ(other.Rcon().maps, Rcon().maps);
    EXPECT_EQ(other.Rcon().mapsTime, 10000);

    // The first row has a count of -1. The second claims 65536 entries and holds a single one, so
    // an error must not leave that entry behind in the list.
    for (const std::string& bad : {std::string(8, '\0') + std::string("\xFF\xFF\xFF\xFF", 4),
                                   std::string(8, '\0') + std::string("\x00\x00\x01\x00", 4) + "\x01x\x01y"}) {
        ArchiveReader r(bad);
        Archive a(r);
        EXPECT_THROW(other.Rcon().SerializeMaps(a), ArchiveError);
        EXPECT_EQ(other.Rcon().maps, Rcon().maps);  // a damaged list changes nothing
    }
}

}  // namespace
