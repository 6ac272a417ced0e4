// Debian's openarena-server on 127.0.0.1 as the current server: the details
// show its map and version, the rules view lists its rules, and a rule
// changed through the rule dialog reaches the server's remote console.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "../../engine/intake/WholePath.h"
#include "../../query/QueryHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>

#include "foundation/text/ClipboardPort.h"
#include "model/ServerChange.h"
#include "support/PeerProcess.h"
#include "views/RulesListView.h"
#include "views/ServerDetailsView.h"
#include "views/ViewDialogs.h"

namespace {

class NullClipboard : public IClipboard {
public:
    bool SetText(std::string_view) override { return true; }
};

class TypingDialogs : public CMissingViewDialogs {
public:
    explicit TypingDialogs(core::IUserInterface& ui) : CMissingViewDialogs(ui) {}
    std::optional<std::string> ChangeRule(const std::string& key, const std::string&) override {
        asked.push_back(key);
        return std::string("changed by qvox");
    }
    std::vector<std::string> asked;
};

TEST(DetailsRulesLive, OpenArenaDetailsRulesAndAChangedRule) {
    const std::string program = querytest::FindProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    querytest::ShippedGames games;
    ASSERT_TRUE(games.loaded);
    const uint16_t port = testsupport::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    testsupport::TempDir home;
    // "sets" makes g_motd a server-info variable, so the status answer lists it.
    testsupport::PeerProcess server(
        "/bin/sh",
        {"-c",
         "export HOME=\"$1\"; log=\"$2\"; shift 2; "
         "timeout 120 \"$@\" >\"$log\" 2>&1 </dev/null & pid=$!; "
         "cat >/dev/null; kill $pid 2>/dev/null; wait $pid",
         "sh", home.path().string(), (home.path() / "server.log").string(), program, "+set", "net_enabled", "1",
         "+set", "net_ip", "127.0.0.1", "+set", "net_port", std::to_string(port), "+set", "dedicated", "1", "+set",
         "sv_master1", "", "+set", "sv_hostname", "LiveRules", "+set", "rconpassword", "live-secret", "+sets",
         "g_motd", "hello", "+map", "oa_dm1"});
    ASSERT_TRUE(server.IsRunning());
    const auto log = [&] { return testsupport::ReadFile(home.path() / "server.log"); };

    intaketest::WholePath path;
    ASSERT_TRUE(path.ok);
    CServerEntry added(path.registry, controllertest::Host("127.0.0.1", port), 0, CServerUserData());
    added.rconPassword = "live-secret";
    added.selected = 1;
    path.List().AddServer(added);
    const CServerState& s = path.List().At(0).State();
    ASSERT_TRUE(path.RefreshUntil(
        [&] {
            QApplication::processEvents();
            return s.infoTime != 0 && s.rulesTime != 0;
        },
        60000))
        << log();
    path.controller.SetCurrentServer(path.List().At(0), kServerChangeAll, nullptr);

    NullClipboard clipboard;
    TypingDialogs dialogs(path.ui);
    CServerDetailsView details({path.controller, nullptr, {}});
    CRulesListView::Services services{path.controller, path.ui};
    services.clipboard = &clipboard;
    services.dialogs = &dialogs;
    CRulesListView rules(std::move(services));
    details.resize(400, 400);
    rules.resize(400, 300);
    details.show();
    rules.show();

    // The current server is queried on the tenth-second tick, as in the program.
    auto tick = std::chrono::steady_clock::now();
    auto timer100 = [&] {
        QApplication::processEvents();
        if (std::chrono::steady_clock::now() < tick) return;
        tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        path.controller.OnTimer100();
        path.engine.Rcon().ProcessPending();
    };
    auto value = [&](const std::string& name) {
        RulesRows& rows = rules.Rows();
        for (int r = 0; r < rows.RowCount(); ++r)
            if (rows.RowAt(r)->name == name) return rows.RowAt(r)->value;
        return std::string("(none)");
    };
    ASSERT_TRUE(path.RefreshUntil(
        [&] {
            timer100();
            return value("g_motd") == "hello";
        },
        60000))
        << "info " << s.infoTime.Value() << " rules " << s.rules.size() << " rows " << rules.Rows().RowCount() << "\n"
        << log();
    // The server's texts are islands of their own.
    EXPECT_EQ(details.Value(kLineMap)->Parsed().text, u"\u2068oa_dm1\u2069");
    EXPECT_NE(details.Value(kLineVersion)->Parsed().text.find(u"1.36"), std::u16string::npos)
        << QString::fromStdU16String(details.Value(kLineVersion)->Parsed().text).toStdString();
    std::string names;
    for (int r = 0; r < rules.Rows().RowCount(); ++r) names += rules.Rows().RowAt(r)->name + " ";
    // The server's name leaves the rules for the heading.
    EXPECT_EQ(value("mapname"), "oa_dm1") << names;
    EXPECT_EQ(details.Value(kLineHeading)->Parsed().text, u"\u2068LiveRules\u2069");

    // The rule dialog's value goes out over the remote console, and the
    // server takes it.
    int row = -1;
    for (int r = 0; r < rules.Rows().RowCount(); ++r)
        if (rules.Rows().RowAt(r)->name == "g_motd") row = r;
    ASSERT_GE(row, 0);
    ASSERT_TRUE(rules.Rows().CanChangeRule(row));
    rules.Rows().ChangeRule(row);
    EXPECT_EQ(dialogs.asked, std::vector<std::string>{"g_motd"});
    EXPECT_TRUE(path.RunUntil(
        [&] {
            timer100();
            // The server logs the command's words once it took them.
            return log().find("Rcon from 127.0.0.1: g_motd changed by qvox") != std::string::npos;
        },
        30000))
        << log();
}

}  // namespace
