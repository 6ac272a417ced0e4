// The program as built, in German and in French: the language chosen in the
// settings file is the one of every window it opens (the login window, the
// main window, the settings window, the dialogs of the main commands, the
// windows those open and the dialogs that only outside events open):
// no window shows a text of the English table that the chosen table does not
// have, and every list shows its heads whole. The German runs are drawn in a
// dark palette at scale 1 and at scale 2 with a 12 pt font, and leave
// pictures of each window under images/.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramProcess.h"
#include "ProgramWindows.h"
#include "foundation/text/Resources.h"
#include "foundation/text/Translator.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using apptest::Program;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// A TCP port on 127.0.0.1 that nothing listens on (the login window's
// master server, never reached: the probe works offline).
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// A shown text as the tables are compared with it: mnemonics gone, trimmed.
std::string Plain(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (text[i] != '&') {
            out += text[i];
        }
    }
    const size_t first = out.find_first_not_of(' ');
    const size_t last = out.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

// Every way a table's text can show: whole, and each piece of a command
// string (menu text, key, prompt, tip).
std::set<std::string> ShownForms(const char* code) {
    StringTable table;
    const auto text = FindEmbeddedResource(std::string("lang/") + code + ".txt");
    EXPECT_TRUE(text.has_value()) << code;
    if (text) ParseStringTable(*text, table);
    std::set<std::string> forms;
    for (const auto& [id, value] : table) {
        forms.insert(Plain(value));
        std::string piece;
        for (const char c : value + '\n') {
            if (c == '\t' || c == '\n') {
                forms.insert(Plain(piece));
                piece.clear();
            } else {
                piece += c;
            }
        }
        const std::string menu = value.substr(0, value.find('\n'));
        forms.insert(Plain(menu.substr(0, menu.rfind('\t'))));
    }
    return forms;
}

std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return out;
}

// The same in every language the tables hold, or a name ("Unknown" is the
// name Games.cfg gives a server's game before it answered).
const std::set<std::string> kSameEverywhere = {"OK", "Ping", "Filter", "Rcon", "IP", "Port", "QVOX", "Unknown"};

}  // namespace

TEST(Languages, EveryWindowShowsTheChosenLanguage) {
    TempDir tmp;
    testsupport::WriteFile(tmp / "peer.json", apptest::ArenaPeerRules());
    testsupport::PythonPeer peer("query_peer.py", {(tmp / "peer.json").string()});
    ASSERT_NE(peer.Port(), 0);
    const std::filesystem::path images = std::filesystem::current_path() / "images";
    const std::set<std::string> english = ShownForms("en");

    struct Case {
        const char* code;
        uint16_t language;
        bool dark;
        bool scale2;
        int points;  // the desktop's font; 0: the default
    } cases[] = {{"de", 0x0407, true, false, 0}, {"de", 0x0407, true, true, 12}, {"fr", 0x040C, false, false, 0}};
    for (const Case& c : cases) {
        const std::string name = std::string("Languages-") + c.code + (c.dark ? "-dark" : "") + (c.scale2 ? "@2x" : "");
        SCOPED_TRACE(name);
        TempDir run;
        char language[16];
        snprintf(language, sizeof language, "%08x", unsigned(c.language));
        std::filesystem::create_directories(run / "config" / "qvox");
        testsupport::WriteFile(run / "config" / "qvox" / "settings.reg",
                               "Windows Registry Editor Version 5.00\r\n\r\n"
                               "[HKEY_CURRENT_USER\\Software\\QVOX\\Settings]\r\n"
                               "\"Language\"=dword:" +
                                   std::string(language) +
                                   "\r\n\r\n"
                                   "[HKEY_CURRENT_USER\\Software\\QVOX\\Master Server]\r\n"
                                   "\"MasterHost\"=\"127.0.0.1\"\r\n"
                                   "\"TcpPort\"=dword:" +
                                   [] {
                                       char port[16];
                                       snprintf(port, sizeof port, "%08x", unsigned(ClosedPort()));
                                       return std::string(port);
                                   }() + "\r\n");
        const std::filesystem::path grabs = images / name;
        std::filesystem::create_directories(grabs);
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + (run / "config").string(),
                                     "XDG_DATA_HOME=" + (run / "data").string(),
                                     "XDG_RUNTIME_DIR=" + (run / "run").string(),
                                     "QVOX_PROBE=close",
                                     "QVOX_PROBE_ROW=1",
                                     "QVOX_PROBE_TEXTS=" + (run / "texts.txt").string(),
                                     std::string("QVOX_PROBE_OPEN=") + apptest::kOpen,
                                     std::string("QVOX_PROBE_INNER=") + apptest::kInner,
                                     "QVOX_PROBE_BUILD=1",
                                     "QVOX_PROBE_GRAB_DIR=" + grabs.string(),
                                     "QVOX_PROBE_HEADS=1",
                                     "LC_ALL=C.UTF-8"};
        if (c.dark) env.push_back("QVOX_PROBE_PALETTE=dark");
        if (c.scale2) env.push_back("QT_SCALE_FACTOR=2");
        if (c.points) env.push_back("QVOX_PROBE_POINTS=" + std::to_string(c.points));
        Program qvox({"-PATH:" + (run / "home").string(), "-URL:qvox://127.0.0.1:" + std::to_string(peer.Port())}, env,
                     QVOX_WINDOW_PROBE);
        ASSERT_EQ(qvox.Wait(), 0) << qvox.Stderr();
        const std::string& err = qvox.Stderr();

        // The windows read, each with its texts.
        std::map<std::string, std::vector<std::string>> windows;
        std::istringstream lines(ReadFile(run / "texts.txt"));
        for (std::string line; std::getline(lines, line);) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos) windows[line.substr(0, tab)].push_back(Unescaped(line.substr(tab + 1)));
        }
        for (const char* window :
             {"CQVOX_Login", "CMainFrame", "COptionsSheet", "CAboutDlg", "CServerListPropertiesSheet", "CCfgGameDlg",
              "CExeAppDlg", "CIrcConnectionsDlg", "CIrcConnectionDlg", "CFilterAddOnsDlg", "CWONIDDatabaseFindDlg",
              "CChangeRuleDlg", "CChangeValueDlg", "CChangePortDlg", "CPasswordDlg", "CNewVersionDlg"})
            EXPECT_TRUE(windows.count(window)) << window << " not read\n" << err;
        EXPECT_GE(windows.size(), 20u) << err;
        EXPECT_EQ(err.find("No inner"), std::string::npos) << err;
        // Every list's heads whole in the longer words, and kept so.
        EXPECT_EQ(err.find("Heads "), std::string::npos) << err;

        const std::set<std::string> own = ShownForms(c.code);
        std::string english_only;
        for (const auto& [window, texts] : windows)
            for (const std::string& text : texts) {
                const std::string plain = Plain(text);
                if (english.count(plain) && !own.count(plain) && !kSameEverywhere.count(plain))
                    english_only += window + ": \"" + text + "\"\n";
            }
        EXPECT_TRUE(english_only.empty()) << english_only;

        // The pictures, and a dark ping graph in the dark palette.
        for (const char* window : {"CQVOX_Login", "CMainFrame", "COptionsSheet"})
            EXPECT_TRUE(std::filesystem::exists(grabs / (std::string(window) + ".png"))) << window;
        const size_t at = err.find("PingGraph ");
        ASSERT_NE(at, std::string::npos) << err;
        const double lightness = std::stod(err.substr(at + 10));
        if (c.dark) {
            EXPECT_LT(lightness, 0.35) << err;
        } else {
            EXPECT_GT(lightness, 0.6) << err;
        }
    }
}
