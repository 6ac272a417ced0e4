// The game configuration shipped in resources/cfg: it must read cleanly and
// describe the well-known games the way their servers work.
#include <gtest/gtest.h>

#include <string>

#include "config/lang/ConfigParser.h"
#include "support/TestSupport.h"

namespace {

// The fixture reads the files in this order into one parser, while EachFileReadsOnItsOwn gives
// each a parser of its own.
const char* const kFiles[] = {"Games.cfg", "ParamList.cfg", "AddOns.cfg", "Rcon.cfg", "Query.cfg"};

// The exact set of game ids, not a sample: a game added to or removed from the configuration needs
// the same change here.
const char* const kOfficialIds[] = {
    "?",        "HL",     "Q1",     "Q2",       "Q3Comp",      "UT",          "Q3",
    "EF",       "RtCW",   "GS Prot", "CCR",     "MoHAA",       "JK2",         "SoF2",
    "UT2003",   "AAO",    "BF1942", "AvP2",     "Rune",        "IGI2",        "NWN",
    "MoHAAS",   "OPF",    "OPFR",   "DVS",      "ET",          "EF2",         "JK3",
    "MoHAAB",   "Tribes2", "HALO",  "CoD",      "Sav",         "UT2004",      "HLWON",
    "BFV",      "GS2 Prot", "PK",   "D3",       "OGP Prot",    "HL2",         "TribesV",
    "CoDUO",    "SWBF",   "SWAT4",  "BF2",      "D3 Prot",     "Q4",          "CoD2",
    "ROO",      "FEAR",   "WSW",    "Ventrilo", "PREY",        "BF2142",      "DarkMessiah",
};

std::string CfgPath(const char* file) {
    return (testsupport::SourceDir() / "resources" / "cfg" / file).string();
}

// All files in one tree, in the order the program reads them.
class ShippedGameConfig : public testing::Test {
protected:
    // Runs once for the whole suite. The tests share the tree and only read it, so their order
    // does not matter.
    static void SetUpTestSuite() {
        parser_ = new CConfigParser;
        for (const char* file : kFiles) {
            if (!parser_->ParseFile(CfgPath(file), true)) {
                // GoogleTest would not tie a failure here to a single test, so the text is kept
                // for SetUp and reading stops at the first bad file.
                error_ = parser_->GetError();
                return;
            }
        }
    }
    static void TearDownTestSuite() {
        delete parser_;
        parser_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test looks at a tree that
    // was only partly read.
    void SetUp() override { ASSERT_EQ(error_, ""); }

    // The reference points into the shared tree and stays valid until TearDownTestSuite deletes
    // the parser.
    static const CConfigValue& Section(const char* name) { return parser_->GetTree().GetEntry(name); }

    static CConfigParser* parser_;
    static std::string error_;
};

CConfigParser* ShippedGameConfig::parser_ = nullptr;
std::string ShippedGameConfig::error_;

}  // namespace

TEST(ShippedGameConfigFiles, EachFileReadsOnItsOwn) {
    for (const char* file : kFiles) {
        // A new parser for each file shows up one that reads only after another has been read
        // before it.
        CConfigParser parser;
        EXPECT_TRUE(parser.ParseFile(CfgPath(file))) << parser.GetError();
        EXPECT_TRUE(parser.GetTree().IsHash()) << file;
    }
}

TEST_F(ShippedGameConfig, DescribesEveryOfficialGameWithQuerySteps) {
    const CConfigValue& games = Section("Games");
    // Equal sizes, together with the key check for each id below, rule out both missing and extra
    // games.
    EXPECT_EQ(games.GetSize(), std::size(kOfficialIds));
    for (const char* id : kOfficialIds) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(games.HasKey(id, true));
        if (std::string(id) == "?") continue;  // probed with every protocol
        const CConfigValue& steps = games.GetEntry(id).GetEntry("Query").GetEntry("Protocol");
        // A game is queried in one or two steps; an empty list would leave it without a protocol.
        EXPECT_GE(steps.GetSize(), 1u);
        EXPECT_LE(steps.GetSize(), 2u);
    }
}

TEST_F(ShippedGameConfig, WellKnownGames) {
    struct Case {
        const char* id;
        int defaultQueryPort;
        const char* firstQueryProtocol;
        const char* rconProtocol;  // empty: no remote console
    };
    // The protocols of one game can differ: "BF2" is queried with "GS2" but has a console protocol
    // of its own.
    const Case cases[] = {
        {"HL", 27015, "HL", "HL"},     {"HL2", 27015, "HL2", "HL2"},   {"Q3", 27960, "Q3", "Q3"},
        {"UT2004", 7778, "UT2004", ""}, {"BF2", 29900, "GS2", "BF2"},   {"CoD2", 28960, "Q3", "Q3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CConfigValue& query = Section("Games").GetEntry(c.id).GetEntry("Query");
        EXPECT_EQ(query.GetEntry("LAN").GetEntry("DefaultQueryPort").GetInt(), c.defaultQueryPort);
        // The outer "Protocol" is the list of steps, the inner one the protocol's name within the
        // first step.
        EXPECT_EQ(query.GetEntry("Protocol").GetElement(0).GetEntry("Protocol").GetString(),
                  c.firstQueryProtocol);
        // Stays empty when the game has no "RconData" key, which is what the "UT2004" row expects.
        std::string rcon;
        if (query.HasKey("RconData", true)) {
            // The game holds only the name of a dialect; its data lies in the top-level "RconData"
            // section. A name without an entry there fails at the IsHash check.
            const CConfigValue& dialect = Section("RconData").GetEntry(query.GetEntry("RconData").StringView());
            ASSERT_TRUE(dialect.IsHash());
            rcon = dialect.GetEntry("RconProtocol").GetString();
        }
        EXPECT_EQ(rcon, c.rconProtocol);
    }
}
