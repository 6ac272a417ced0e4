// The frame every messenger plug-in shares, over a callback table of the
// test's own: the load, the stored choices and their fallbacks, and what
// ApplyState logs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plugins/common/PluginFrame.h"
#include "support/FakeWindowSystem.h"

namespace {

using namespace plugins;

// The values and log of the one plug-in a test loads.
struct HostValues {
    // Shared by ReadDword and WriteDword, so a choice stored through the frame can be read back.
    std::map<std::string, uint32_t> values;
    std::vector<std::string> log;
    // What WriteDword returns. Anything but QVOX_PLUGIN_OK also keeps the value from being stored.
    int writeResult = QVOX_PLUGIN_OK;
    bool readsFail = false;
};
// The callbacks are plain function pointers and cannot capture, so they reach the current test's
// values through this. The fixture sets it and clears it again.
HostValues* g_host = nullptr;

PluginHostCallbacks Callbacks() {
    PluginHostCallbacks callbacks{};
    callbacks.Log = [](int id, const char* text) { g_host->log.push_back(std::to_string(id) + " " + text); };
    callbacks.WriteDword = [](int, const char* name, uint32_t value) {
        if (g_host->writeResult == QVOX_PLUGIN_OK) g_host->values[name] = value;
        return g_host->writeResult;
    };
    callbacks.ReadDword = [](int, const char* name, uint32_t* value) {
        const auto it = g_host->values.find(name);
        // A name never written reads as invalid data, just like a forced failure, so both send the
        // frame to its fallback.
        if (g_host->readsFail || it == g_host->values.end()) return int(QVOX_PLUGIN_INVALID_DATA);
        *value = it->second;
        return int(QVOX_PLUGIN_OK);
    };
    return callbacks;
}

class PluginFrameTest : public ::testing::Test {
protected:
    PluginFrameTest() { g_host = &host; }
    ~PluginFrameTest() override { g_host = nullptr; }

    bool Apply(int leaving, const char* awayText = nullptr) {
        // The duration callback does nothing, so a switch that pauses between steps costs the test
        // no time.
        SwitchContext context{windows, [](std::chrono::milliseconds) {}};
        return frame.ApplyState(context, leaving, awayText, false);
    }

    HostValues host;
    // Declared before frame and so destroyed after it, which keeps the table alive as long as the
    // frame that was given it.
    const PluginHostCallbacks callbacks = Callbacks();
    PluginFrame frame{kMirandaPlugin};
    testsupport::FakeWindowSystem windows;
};

TEST_F(PluginFrameTest, LoadDescribesThePluginUnlessTheInterfaceIsZero) {
    PluginInfo info{};
    // Pointing the field at info itself gives it a recognisable value, so a Load that cleared or
    // overwrote it would show.
    info.reserved = &info;  // the host's words 6 and 7 stay as they are
    EXPECT_FALSE(frame.Load(0, &info, &callbacks, 15));
    EXPECT_EQ(info.name, nullptr);
    EXPECT_TRUE(host.log.empty());

    ASSERT_TRUE(frame.Load(3, &info, &callbacks, 15));
    EXPECT_STREQ(info.name, "QVOX Miranda Plugin");
    EXPECT_STREQ(info.author, kPluginAuthor);
    EXPECT_STREQ(info.description, "Provide the Standard Messenger Functions for Miranda");
    EXPECT_STREQ(info.version, "1.0.0.1");
    EXPECT_STREQ(info.webAddress, "");
    EXPECT_EQ(info.kind, 3);
    EXPECT_EQ(info.settingsEntry, nullptr);
    EXPECT_EQ(info.reserved, &info);
    EXPECT_TRUE(frame.Unload());
    // 15 is the number passed to Load, and the frame hands it back with each log line. The refused
    // Load left no entry.
    EXPECT_EQ(host.log, (std::vector<std::string>{"15 Plugin_Load", "15 Plugin_Unload"}));
}

TEST_F(PluginFrameTest, StoredChoicesAreReportedAndKeptAsFallback) {
    PluginInfo info{};
    ASSERT_TRUE(frame.Load(3, &info, &callbacks, 15));
    MessengerInfo messenger{};
    ASSERT_TRUE(frame.GetMessengerInfo(&messenger));
    EXPECT_STREQ(messenger.id, "MirandaIM");
    EXPECT_STREQ(messenger.statusNames[9], "Out to Lunch");
    // The names end with a null entry after index 9, so valid choices run from 0 to 9.
    EXPECT_EQ(messenger.statusNames[10], nullptr);
    // Nothing is stored yet, so 2 and 1 are the plug-in's own defaults.
    EXPECT_EQ(messenger.connectIndex, 2);
    EXPECT_EQ(messenger.returnIndex, 1);
    EXPECT_EQ(frame.StatusIndex(0), 2);

    ASSERT_TRUE(frame.StoreState(0, 5));
    ASSERT_TRUE(frame.StoreState(1, 0));
    EXPECT_EQ(host.values, (std::map<std::string, uint32_t>{{"CONNECT_STATE", 5}, {"DISCONNECT_STATE", 0}}));
    ASSERT_TRUE(frame.GetMessengerInfo(&messenger));
    EXPECT_EQ(messenger.connectIndex, 5);
    EXPECT_EQ(messenger.returnIndex, 0);

    // Reads that fail fall back on the last choice read.
    host.readsFail = true;
    // 5 and 0 rather than the defaults 2 and 1: the reads made by GetMessengerInfo above are
    // remembered.
    EXPECT_EQ(frame.StatusIndex(0), 5);
    EXPECT_EQ(frame.StatusIndex(1), 0);

    // A refused write is reported.
    host.writeResult = 5;
    EXPECT_FALSE(frame.StoreState(0, 1));
}

TEST_F(PluginFrameTest, AnIndexOutsideTheStatusesSwitchesNothing) {
    PluginInfo info{};
    ASSERT_TRUE(frame.Load(3, &info, &callbacks, 15));
    windows.Add(100, 0, "Miranda", "Miranda IM");
    for (const int index : {-1, 10, 1000}) {
        // Storing does not check the range. The index is judged when it is read back, and -1 has
        // by then passed through an unsigned value.
        ASSERT_TRUE(frame.StoreState(1, index));
        EXPECT_EQ(frame.StatusIndex(1), std::nullopt) << index;
        EXPECT_FALSE(Apply(1)) << index;
    }
    EXPECT_TRUE(windows.Calls().empty());
    // 9 is the last valid index, one below the rejected 10, and leads to a single message.
    ASSERT_TRUE(frame.StoreState(1, 9));
    EXPECT_TRUE(Apply(1));
    EXPECT_EQ(windows.Lines(), (std::vector<std::string>{"send 1 273 40080 0"}));
}

TEST_F(PluginFrameTest, AMissingMessengerIsLoggedWithoutTheAwayText) {
    PluginInfo info{};
    ASSERT_TRUE(frame.Load(3, &info, &callbacks, 15));
    // No window was added, so the switch fails. The whole log is compared, so the away text would
    // show if it were in any line.
    EXPECT_FALSE(Apply(0, "join password secret"));
    EXPECT_EQ(host.log, (std::vector<std::string>{"15 Plugin_Load", "15 Miranda IM: no messenger window found"}));
}

}  // namespace
