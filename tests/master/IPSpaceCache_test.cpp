// The provider-range index against a walk over the list, the "ipspace.dat"
// file from fixtures built byte by byte, and the master's range answer.
#include "master/IPSpaceCache.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <random>

#include "master/MasterMessage.h"
#include "support/TestSupport.h"

using namespace master;
using namespace std::string_literals;

namespace {

constexpr int64_t kDay = 86'400'000;
constexpr int64_t kNow = 13'000'000'000'000;

// The answer by definition: the first span of the list that holds the address.
int32_t FirstHolding(const std::vector<CIPRangeIndex::Span>& spans, uint32_t address) {
    for (size_t i = 0; i < spans.size(); ++i)
        if (spans[i].first <= address && address <= spans[i].last) return int32_t(i);
    return CIPRangeIndex::kNone;
}

// Every span edge and its neighbours, plus the ends of the address space.
void ExpectSameAnswers(const CIPRangeIndex& index, const std::vector<CIPRangeIndex::Span>& spans) {
    std::vector<uint32_t> probes{0, 1, 0xFFFFFFFE, 0xFFFFFFFF};
    for (const auto& s : spans)
        for (uint32_t a : {s.first, s.last})
            for (uint32_t d : {0xFFFFFFFFu, 0u, 1u}) probes.push_back(a + d);
    for (uint32_t p : probes) ASSERT_EQ(index.Find(p), FirstHolding(spans, p)) << std::hex << p;
}

}  // namespace

TEST(IPRangeIndex, FirstRangeInListOrderWins) {
    CIPRangeIndex index;
    EXPECT_EQ(index.Find(0x51010203), CIPRangeIndex::kNone);
    // Overlaps, a span inside another, one ending at the last address, one
    // holding nothing.
    std::vector<CIPRangeIndex::Span> spans{{0x51000000, 0x51FFFFFF}, {0x51010000, 0x5101FFFF}, {0x09000000, 0x517FFFFF},
                                           {0xFFFFFF00, 0xFFFFFFFF}, {0x52000010, 0x5200000F}, {0, 0}};
    for (size_t i = 0; i < spans.size(); ++i) index.Set(i, spans[i]);
    ExpectSameAnswers(index, spans);
    EXPECT_EQ(index.Find(0x51010203), 0);
    EXPECT_EQ(index.Find(0x52000010), CIPRangeIndex::kNone);

    // Narrowing the first span lets the later ones answer; widening takes over.
    for (CIPRangeIndex::Span changed : {CIPRangeIndex::Span{0x51000000, 0x5100FFFF}, {0x51000000, 0x51000000},
                                        {0x51000000, 0xFFFFFFFF}, {0x51000001, 0x51000000}}) {
        spans[0] = changed;
        index.Set(0, changed);
        ExpectSameAnswers(index, spans);
    }
    CIPRangeIndex whole;
    whole.Assign(spans);
    ExpectSameAnswers(whole, spans);
    EXPECT_EQ(whole.SegmentCount(), index.SegmentCount());
}

TEST(IPRangeIndex, RandomChangesMatchAWalkOverTheList) {
    std::mt19937 random(98);
    // Few distinct bounds, so spans overlap, touch and share ends often.
    auto bound = [&] { return uint32_t(random() % 40) * 0x01000000u + (random() % 2 ? 0xFFFFFF : 0); };
    std::vector<CIPRangeIndex::Span> spans;
    CIPRangeIndex index;
    for (int step = 0; step < 400; ++step) {
        const CIPRangeIndex::Span span{bound(), bound()};
        const size_t at = spans.empty() || random() % 3 ? spans.size() : random() % spans.size();
        if (at == spans.size())
            spans.push_back(span);
        else
            spans[at] = span;
        index.Set(at, span);
        ExpectSameAnswers(index, spans);
        if (HasFatalFailure()) return;
    }
    CIPRangeIndex whole;
    whole.Assign(spans);
    ExpectSameAnswers(whole, spans);
    // Neighbours of one answer are merged either way.
    EXPECT_EQ(whole.SegmentCount(), index.SegmentCount());
}

namespace {

// "ipspace.dat" bytes as the layout gives them.
struct FileBytes {
    std::string bytes;
    FileBytes& U8(uint8_t v) { bytes += char(v); return *this; }
    FileBytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    FileBytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    FileBytes& I64(int64_t v) { return U32(uint32_t(v)).U32(uint32_t(uint64_t(v) >> 32)); }
    FileBytes& Str(const std::string& s) { bytes += char(s.size()); bytes += s; return *this; }
    // first, last, texts and received time; the version adds the rest.
    FileBytes& Record(uint32_t first, uint32_t last, const std::string& code, int64_t received) {
        return U8(0).U32(first).U32(last).Str(code).Str(code + " Net").Str("http://" + code + ".example/").I64(received);
    }
};

CIPSpaceCache LoadBytes(const std::string& bytes) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "ipspace.dat", bytes);
    CIPSpaceCache cache;
    cache.Load(dir / "ipspace.dat", kNow);
    return cache;
}

std::vector<std::string> Codes(const CIPSpaceCache& cache) {
    std::vector<std::string> codes;
    for (const IPSpaceRange& r : cache.Ranges()) codes.push_back(r.shortText);
    return codes;
}

}  // namespace

TEST(IPSpaceFile, VersionsOneToThree) {
    FileBytes v1;
    v1.U8(1).Record(0x51000000, 0x51FFFFFF, "DE", kNow - kDay).Record(0x52000000, 0x520000FF, "FR", kNow - 8 * kDay).U8(1);
    CIPSpaceCache one = LoadBytes(v1.bytes);
    ASSERT_EQ(Codes(one), std::vector<std::string>{"DE"});
    const IPSpaceRange& de = one.Ranges()[0];
    EXPECT_EQ(de.validity, IPSpaceRange::kDefaultValidity);
    EXPECT_EQ(de.first, 0x51000000u);
    EXPECT_EQ(de.last, 0x51FFFFFFu);
    EXPECT_EQ(de.name, "DE Net");
    EXPECT_EQ(de.link, "http://DE.example/");
    EXPECT_EQ(de.received, kNow - kDay);

    // Version 2: a validity of its own, which keeps an old record or drops
    // one received a minute ago.
    FileBytes v2;
    v2.U8(2).Record(0x51000001, 0x51000002, "AA", kNow - 8 * kDay).U32(9 * 86400).Record(0x51000003, 0x51000004, "BB", kNow - 60'000).U32(59).U8(1);
    EXPECT_EQ(Codes(LoadBytes(v2.bytes)), std::vector<std::string>{"AA"});

    FileBytes v3;
    v3.U8(3).Record(0x51000000, 0x51FFFFFF, "NL", kNow).U32(604800).U32(2);
    v3.U8(192).U8(0).U8(2).U8(7).U16(27960).Str("relay").U32(5).Str("1.2").Str("fast");
    v3.U8(192).U8(0).U8(2).U8(8).U16(27961).Str("").U32(0).Str("").Str("");
    v3.U8(1);
    CIPSpaceCache three = LoadBytes(v3.bytes);
    ASSERT_EQ(three.Ranges().size(), 1u);
    const std::vector<IPSpaceServer>& servers = three.Ranges()[0].servers;
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].endpoint, CEndpoint(htonl(0xC0000207), 27960));
    EXPECT_EQ(servers[0].name, "relay");
    EXPECT_EQ(servers[0].flag, 5u);
    EXPECT_EQ(servers[0].version, "1.2");
    EXPECT_EQ(servers[0].text, "fast");
    EXPECT_EQ(servers[1].endpoint.port, 27961);

    // What is written is version 3 of the same records, byte for byte.
    testsupport::TempDir dir;
    CIPSpaceCache cache;
    cache.Load(dir / "missing.dat", kNow);
    EXPECT_TRUE(cache.Ranges().empty());
    IPSpaceRange range = three.Ranges()[0];
    cache.StoreRange(range, kNow);
    EXPECT_EQ(cache.Save(dir / "ipspace.dat"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "ipspace.dat")) << "saved without a lookup";
    cache.Lookup(0x51000001, true, kNow, [](uint32_t) { return kAddressRemote; }, [](uint32_t) {});
    EXPECT_EQ(cache.Save(dir / "ipspace.dat"), 0);
    EXPECT_EQ(testsupport::ToHex(testsupport::ReadFile(dir / "ipspace.dat")), testsupport::ToHex(v3.bytes));
}

TEST(IPSpaceFile, DamagedAndUnknownFiles) {
    FileBytes three;
    three.U8(2);
    for (const char* code : {"AA", "BB", "CC"}) three.Record(0x51000001, 0x51000002, code, kNow).U32(604800);
    const std::string whole = three.bytes + "\x01"s;
    EXPECT_EQ(Codes(LoadBytes(whole)).size(), 3u);
    // Cut inside the third record, and a file without its end byte.
    EXPECT_EQ(Codes(LoadBytes(whole.substr(0, whole.size() - 9))), (std::vector<std::string>{"AA", "BB"}));
    EXPECT_EQ(Codes(LoadBytes(three.bytes)).size(), 3u);
    for (const std::string& nothing : {"\x04"s + whole.substr(1), "\x00"s + whole.substr(1), ""s})
        EXPECT_TRUE(LoadBytes(nothing).Ranges().empty());
    // A server count the bytes left cannot hold allocates nothing.
    FileBytes huge;
    huge.U8(3).Record(0x51000001, 0x51000002, "AA", kNow).U32(604800).U32(0xFFFFFFFF);
    EXPECT_TRUE(LoadBytes(huge.bytes).Ranges().empty());

    // A file that does not read to its end, or of an unknown version, is
    // said and never written over, even after lookups.
    for (const std::string& refused : {whole.substr(0, whole.size() - 9), three.bytes, whole + "x",
                                       "\x04"s + whole.substr(1), "\x00"s + whole.substr(1), "\xFF"s, ""s}) {
        SCOPED_TRACE(testsupport::ToHex(refused.substr(0, 8)));
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "ipspace.dat", refused);
        for (int run = 0; run < 2; ++run) {
            CIPSpaceCache cache;
            EXPECT_FALSE(cache.Load(dir / "ipspace.dat", kNow).empty());
            cache.Lookup(0x51000001, true, kNow, [](uint32_t) { return kAddressRemote; }, [](uint32_t) {});
            EXPECT_EQ(cache.Save(dir / "ipspace.dat"), 0);
            EXPECT_EQ(testsupport::ReadFile(dir / "ipspace.dat"), refused);
        }
    }
    CIPSpaceCache good;
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "ipspace.dat", whole);
    EXPECT_EQ(good.Load(dir / "ipspace.dat", kNow), "");
}

// What one datagram or a file may make answer: a provider's block at most,
// never a network the master cannot know, for a month at most.
TEST(IPSpaceCache, PlausibleRanges) {
    constexpr int32_t kMonth = CIPSpaceCache::kMaxValidity;
    const struct {
        uint32_t first, last;
        int32_t validity;
        bool plausible;
    } cases[] = {
        {0x51000000, 0x51FFFFFF, kMonth, true},       // a whole /8
        {0x51000000, 0x52000000, 604800, false},      // one address more
        {0x00000000, 0xFFFFFFFF, 604800, false},      // everything
        {0xC0000000, 0xCFFFFFFF, 604800, false},      // a /4
        {0x51000001, 0x51000000, 604800, false},      // holds nothing
        {0x51000000, 0x51000000, kMonth + 1, false},  // valid too long
        {0x51000000, 0x51000000, -1, true},           // expired: goes at the next load
        {0x7EFFFF00, 0x7F0000FF, 604800, false},      // into 127.0.0.0/8
        {0x09FFFF00, 0x0A000000, 604800, false},      // into 10.0.0.0/8
        {0x0B000000, 0x0B0000FF, 604800, true},
        {0x643FFF00, 0x643FFFFF, 604800, true},
        {0x643FFF00, 0x64400000, 604800, false},      // into 100.64.0.0/10
        {0xA9FE0000, 0xA9FE00FF, 604800, false},      // 169.254.0.0/16
        {0xAC1F0000, 0xAC1F00FF, 604800, false},      // 172.16.0.0/12
        {0xAC200000, 0xAC2000FF, 604800, true},
        {0xC0A80500, 0xC0A805FF, 604800, false},      // 192.168.0.0/16
        {0x00000001, 0x00000001, 604800, false},      // 0.0.0.0/8
        {0xDFFFFF00, 0xDFFFFFFF, 604800, true},
        {0xDFFFFF00, 0xE0000000, 604800, false},      // multicast
        {0xF0000000, 0xF00000FF, 604800, false},      // reserved
    };
    for (const auto& c : cases) {
        IPSpaceRange range;
        range.first = c.first;
        range.last = c.last;
        range.validity = c.validity;
        EXPECT_EQ(CIPSpaceCache::Plausible(range), c.plausible) << std::hex << c.first << "-" << c.last;
    }
    for (uint32_t address : {0x0A000001u, 0x7F000002u, 0xAC100001u, 0xC0A80001u, 0xE0000001u, 0xFFFFFFFFu, 0u})
        EXPECT_TRUE(CIPSpaceCache::Unowned(address)) << std::hex << address;
    for (uint32_t address : {0x0B000001u, 0xC6336401u, 0xDFFFFFFFu}) EXPECT_FALSE(CIPSpaceCache::Unowned(address));

    // An answer's validity is cut to a month.
    MasterWriter w;
    w.U32(0x51000000).U32(0x510000FF).U32(0xFFFFFFFF).Text("x").Text("n");
    MasterReader in(w.Message());
    IPSpaceRange range;
    ASSERT_TRUE(range.ReadAnswer(in));
    EXPECT_EQ(range.validity, kMonth);
}

// A file written by a run that took anything: it loads cleaned, and the
// next save writes what was kept.
TEST(IPSpaceFile, ImplausibleRangesAreDroppedAtLoad) {
    FileBytes file;
    file.U8(2);
    file.Record(0, 0xFFFFFFFF, "ALL", kNow - kDay).U32(0x7FFFFFFF);
    file.Record(0x51000000, 0x51FFFFFF, "OK", kNow - kDay).U32(604800);
    file.Record(0x52000000, 0x520000FF, "LONG", kNow - kDay).U32(0x7FFFFFFF);
    file.Record(0xC0000000, 0xCFFFFFFF, "WIDE", kNow - kDay).U32(604800);
    file.Record(0x7F000000, 0x7F0000FF, "LOOP", kNow - kDay).U32(604800);
    file.U8(1);
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "ipspace.dat", file.bytes);
    CIPSpaceCache cache;
    EXPECT_EQ(cache.Load(dir / "ipspace.dat", kNow), "");
    EXPECT_EQ(Codes(cache), std::vector<std::string>{"OK"});
    EXPECT_EQ(cache.Lookup(0x52000001, true, kNow, [](uint32_t) { return kAddressRemote; }, [](uint32_t) {}), nullptr);
    EXPECT_EQ(cache.Save(dir / "ipspace.dat"), 0);
    EXPECT_EQ(Codes(LoadBytes(testsupport::ReadFile(dir / "ipspace.dat"))), std::vector<std::string>{"OK"});
}

// A range stamped in the future lives no longer than one received now.
TEST(IPSpaceFile, AStampInTheFutureCountsFromNow) {
    FileBytes file;
    file.U8(2).Record(0x51000000, 0x510000FF, "FUT", kNow + 365 * kDay).U32(CIPSpaceCache::kMaxValidity).U8(1);
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "ipspace.dat", file.bytes);
    CIPSpaceCache cache;
    EXPECT_EQ(cache.Load(dir / "ipspace.dat", kNow), "");
    ASSERT_EQ(Codes(cache), std::vector<std::string>{"FUT"});
    EXPECT_EQ(cache.Ranges()[0].received, kNow);
    cache.Lookup(0x51000001, true, kNow, [](uint32_t) { return kAddressRemote; }, [](uint32_t) {});
    EXPECT_EQ(cache.Save(dir / "ipspace.dat"), 0);
    CIPSpaceCache later;
    later.Load(dir / "ipspace.dat", kNow + 31 * kDay);
    EXPECT_TRUE(later.Ranges().empty());
}

TEST(IPSpaceAnswer, TextsAndServers) {
    struct Case {
        std::string name;
        std::string expectName;
        std::string expectLink;
    };
    for (const Case& c : std::vector<Case>{{"URL:Example Net,http://example.net/", "Example Net", "http://example.net/"},
                                           {"URL:Example", "Example", ""},
                                           {"URL:,http://a/,b", "", "http://a/,b"},
                                           {"Plain, Name", "Plain, Name", ""},
                                           {"url:lower", "url:lower", ""}}) {
        MasterWriter w;
        w.U32(0x51010000).U32(0x5101FFFF).U32(3600).Text("de-x").Text(c.name);
        MasterReader in(w.Message());
        IPSpaceRange range;
        ASSERT_TRUE(range.ReadAnswer(in)) << c.name;
        EXPECT_EQ(range.shortText, "DE-X");
        EXPECT_EQ(range.name, c.expectName);
        EXPECT_EQ(range.link, c.expectLink);
        EXPECT_EQ(range.validity, 3600);
        EXPECT_TRUE(range.servers.empty());
    }

    MasterWriter w;
    w.U32(1).U32(2).U32(60).Text("x").Text("n").U32(2);
    w.U32(0xC0000207).U16(27960).Text("addon").Byte(9).Text("v1").Text("t");
    w.U32(0xC0000208).U16(1).Text("cut");
    MasterReader in(w.Message());
    IPSpaceRange range;
    ASSERT_TRUE(range.ReadAnswer(in));
    ASSERT_EQ(range.servers.size(), 1u);
    EXPECT_EQ(range.servers[0].endpoint.GetIpHostOrder(), 0xC0000207u);
    EXPECT_EQ(range.servers[0].flag, 9u);

    MasterWriter noName;
    noName.U32(1).U32(2).U32(60).Text("x");
    MasterReader cut(noName.Message());
    EXPECT_FALSE(IPSpaceRange().ReadAnswer(cut));
}

// Texts of 60 KB keep their first 255 bytes or fewer, never half a
// character, and no more memory than that.
TEST(IPSpaceAnswer, OneAnswerKeepsBoundedTextsAndServers) {
    const auto text = [](size_t length) {
        std::string t(CIPSpaceCache::kMaxRangeText - 1, 'x');
        while (t.size() < length) t += "\xC3\xA9";  // é, across the cut
        return t;
    };
    const std::string longText = text(60'000), serverText = text(1000);
    MasterWriter w;
    w.U32(1).U32(2).U32(60).Text(longText).Text("URL:" + longText + "," + longText).U32(1000);
    for (int i = 0; i < 1000; ++i) w.U32(0xC0000207).U16(27960).Text(serverText).Byte(1).Text(serverText).Text(serverText);
    MasterReader in(w.Message());
    IPSpaceRange range;
    ASSERT_TRUE(range.ReadAnswer(in));
    EXPECT_EQ(range.servers.size(), CIPSpaceCache::kMaxRangeServers);
    for (const std::string* text : {&range.shortText, &range.name, &range.link, &range.servers[0].name,
                                    &range.servers[0].version, &range.servers.back().text}) {
        EXPECT_EQ(*text, std::string(CIPSpaceCache::kMaxRangeText - 1, text == &range.shortText ? 'X' : 'x'));
        EXPECT_LE(text->capacity(), CIPSpaceCache::kMaxRangeText);
    }
}

namespace {

IPSpaceRange Span(uint32_t first, uint32_t last, const std::string& code = "X") {
    IPSpaceRange range;
    range.first = first;
    range.last = last;
    range.validity = 604800;
    range.shortText = code;
    return range;
}

AddressClass Remote(uint32_t) { return kAddressRemote; }

}  // namespace

TEST(IPSpaceCache, OnlyAnswersForAddressesAskedForAreAwaited) {
    CIPSpaceCache cache;
    std::vector<uint32_t> asked;
    const auto request = [&](uint32_t address) { asked.push_back(address); };
    EXPECT_FALSE(cache.Awaited(Span(0, 0xFFFFFFFF), kNow));
    // Looked up without a request: nothing is owed.
    EXPECT_EQ(cache.Lookup(0x51010005, true, kNow, Remote, request), nullptr);
    EXPECT_FALSE(cache.Awaited(Span(0x51010000, 0x5101FFFF), kNow));

    EXPECT_EQ(cache.Lookup(0x51010005, false, kNow, Remote, request), nullptr);
    EXPECT_EQ(asked, std::vector<uint32_t>{0x51010005});
    EXPECT_TRUE(cache.Awaited(Span(0x51010000, 0x5101FFFF), kNow));
    EXPECT_TRUE(cache.Awaited(Span(0x51010005, 0x51010005), kNow));
    EXPECT_FALSE(cache.Awaited(Span(0x51010006, 0x5101FFFF), kNow));
    EXPECT_FALSE(cache.Awaited(Span(0x51010005, 0x51010004), kNow));  // holds nothing
    // Past the time of a repeated request, the answer is no longer owed.
    EXPECT_FALSE(cache.Awaited(Span(0x51010000, 0x5101FFFF), kNow + CIPSpaceCache::kRepeatRequestMs));

    // An answer settles it: a second one for the same address is not owed.
    cache.StoreRange(Span(0x51010000, 0x5101FFFF, "DE"), kNow + 10);
    EXPECT_FALSE(cache.Awaited(Span(0x51010000, 0x5101FFFF), kNow + 20));

    // Narrowing withdraws the addresses it no longer holds: asked for anew.
    ASSERT_NE(cache.Lookup(0x5101C801, false, kNow + 30, Remote, request), nullptr);
    cache.StoreRange(Span(0x51010000, 0x510100FF, "NL"), kNow + 40);
    ASSERT_EQ(cache.Ranges().size(), 1u);
    EXPECT_EQ(cache.Lookup(0x51010005, true, kNow + 50, Remote, request)->shortText, "NL");
    EXPECT_EQ(cache.Lookup(0x5101C801, false, kNow + 1000, Remote, request), nullptr);
    EXPECT_EQ(asked.back(), 0x5101C801u);
    EXPECT_TRUE(cache.Awaited(Span(0x5101C800, 0x5101C8FF), kNow + 1000));
}

TEST(IPSpaceCache, TheOldestRangesGoPastTheCap) {
    CIPSpaceCache cache;
    const auto request = [](uint32_t) {};
    // The first range is looked up, so its address must find it anew once it goes.
    cache.StoreRange(Span(0x01000000, 0x01000000, "OLD"), kNow);
    ASSERT_NE(cache.Lookup(0x01000000, true, kNow, Remote, request), nullptr);
    for (uint32_t i = 1; i < CIPSpaceCache::kMaxRanges; ++i)
        cache.StoreRange(Span(0x01000000 + i * 16, 0x01000000 + i * 16 + 15), kNow + i);
    ASSERT_EQ(cache.Ranges().size(), CIPSpaceCache::kMaxRanges);
    const uint32_t newest = 0x02000000;
    cache.StoreRange(Span(newest, newest, "NEW"), kNow + CIPSpaceCache::kMaxRanges);
    // An eighth goes at once, the oldest first.
    const uint32_t dropped = uint32_t(CIPSpaceCache::kMaxRanges + 1 - CIPSpaceCache::kKeptRanges);
    ASSERT_EQ(cache.Ranges().size(), CIPSpaceCache::kKeptRanges);
    EXPECT_EQ(cache.Ranges().front().first, 0x01000000 + dropped * 16);
    EXPECT_EQ(cache.Ranges().back().shortText, "NEW");
    EXPECT_EQ(cache.Lookup(0x01000000, true, kNow, Remote, request), nullptr);
    const IPSpaceRange* found = cache.Lookup(0x01000001 + dropped * 16, true, kNow, Remote, request);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->first, 0x01000000 + dropped * 16);
    ASSERT_NE(cache.Lookup(newest, true, kNow, Remote, request), nullptr);

    // A file of more keeps the newest.
    FileBytes file;
    file.U8(2);
    for (uint32_t i = 0; i < CIPSpaceCache::kMaxRanges + 2; ++i)
        file.Record(0x01000000 + i, 0x01000000 + i, i < 2 ? "OLD" : "KEPT", kNow - kDay + i).U32(604800);
    file.U8(1);
    const CIPSpaceCache loaded = LoadBytes(file.bytes);
    ASSERT_EQ(loaded.Ranges().size(), CIPSpaceCache::kKeptRanges);
    EXPECT_EQ(loaded.Ranges().front().first, 0x01000000 + uint32_t(CIPSpaceCache::kMaxRanges + 2 - CIPSpaceCache::kKeptRanges));
}
