// The server list dialogs: multi insert's parsed lines, the new list dialog
// from its command, and imports of other programs' list files with a fake
// file chooser.
// Before Qt: the model has fields named "slots", a word Qt defines.
#include "program/commands/AppFixture.h"
#include "dialogs/ServerListDlgs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "dialogs/ImportServerListDlg.h"
#include "dialogs/QtAppDialogs.h"
#include "model/ForeignLists.h"
#include "support/UiTestSupport.h"

namespace {

using apptest::kLoopback;

// Runs check on the modal dialog of type T once it shows.
template <class T>
void WhenShown(std::function<void(T&)> check) {
    // The zero timer fires once an event loop runs, here the one a modal dialog starts, so this
    // has to be called before the call that opens the dialog. The check is moved into the lambda
    // because this function has returned by the time it runs.
    QTimer::singleShot(0, [check = std::move(check)] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        check(*dialog);
    });
}

// Binary mode keeps carriage returns and zero bytes as stored, so results can be compared byte for
// byte. A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// ---- multi insert ----------------------------------------------------------

TEST(MultiServerInsertDlg, ValidLinesInOrderRebuiltOnEveryChange) {
    // The same text with LF and with CR LF line ends. The blank middle line counts as no server,
    // so both give two.
    for (const char* text : {"10.0.0.1:27960\n\nqvox://other.example:27015?DontAdd=1\n",
                             "10.0.0.1:27960\r\n\r\nqvox://other.example:27015?DontAdd=1\r\n"}) {
        CMultiServerInsertDlg dialog;
        dialog.Edit()->setPlainText(QString::fromUtf8(text));
        const std::vector<CServerURL>& servers = dialog.Servers();
        ASSERT_EQ(servers.size(), 2u) << text;
        // The address is kept in network byte order, hence htonl: 0x0A000001 is 10.0.0.1.
        EXPECT_EQ(servers[0].address.endpoint, CEndpoint(htonl(0x0A000001), 27960));
        EXPECT_EQ(servers[1].address.host, "other.example");
        EXPECT_EQ(servers[1].address.endpoint.ip, kIpNone);  // left to the lists' resolver
        EXPECT_EQ(servers[1].address.endpoint.port, 27015);
        EXPECT_TRUE(servers[1].dontAdd);
    }

    CMultiServerInsertDlg dialog;
    dialog.show();
    QTest::keyClicks(dialog.Edit(), "10.0.0.1:27960");
    QTest::keyClick(dialog.Edit(), Qt::Key_Return);
    // Typed without a port, so the parsed line gets kTypedDefaultPort.
    QTest::keyClicks(dialog.Edit(), "10.0.0.2");
    ASSERT_EQ(dialog.Servers().size(), 2u);
    EXPECT_EQ(dialog.Servers()[1].address.endpoint.port, CServerURL::kTypedDefaultPort);
    // Taking the first line's host away drops it at once.
    QTextCursor cursor(dialog.Edit()->document()->firstBlock());
    cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 8);
    dialog.Edit()->setTextCursor(cursor);
    QTest::keyClick(dialog.Edit(), Qt::Key_Delete);
    ASSERT_EQ(dialog.Edit()->document()->firstBlock().text(), ":27960");
    // A port without a host is no server, so the line typed second moves up to index 0.
    ASSERT_EQ(dialog.Servers().size(), 1u);
    EXPECT_EQ(dialog.Servers()[0].address.endpoint, CEndpoint(htonl(0x0A000002), CServerURL::kTypedDefaultPort));
    dialog.Edit()->clear();
    EXPECT_TRUE(dialog.Servers().empty());
}

// ---- the application's list dialogs -----------------------------------------

struct FakeChooser final : IOpenFileChooser {
    // Requests are kept oldest first, so the tests read back() for the latest one, also when that
    // choice was cancelled.
    std::vector<Request> requests;
    // An empty optional plays a cancelled choice. The value stays in place for later calls until a
    // test changes it.
    std::optional<std::string> path;
    std::optional<std::string> ChooseOpenFile(const Request& request) override {
        requests.push_back(request);
        return path;
    }
};

// Puts the real Qt dialogs on top of the application fixture, with only the file chooser replaced.
// A test sets the chooser's path, arms the answer to the modal dialog with WhenShown, and then
// makes the call that opens it; that call comes back after the dialog has been closed.
class ServerListDialogsTest : public ::testing::Test, protected apptest::AppFixture {
protected:
    // The base fixture and this class's own members are all built before this body runs, so their
    // addresses can be handed out here. The foreign formats have to be registered before a test
    // imports anything.
    ServerListDialogsTest() {
        listServices.foreign = &foreign;
        qtDialogs.SetFileChooser(&chooser);
    }

    // Imports kind from the chooser's path, choosing option and changing
    // nothing else; what the dialog offered is kept.
    void Import(core::ImportKind kind, int option) {
        // Armed before ImportServerList, which blocks inside the dialog until the OK click at the
        // end of this callback.
        WhenShown<CImportServerListDlg>([this, option](CImportServerListDlg& dialog) {
            offered.clear();
            // The options are numbered 0 to 2, so offered is indexed by the same numbers as the
            // option argument.
            for (int i = 0; i < 3; ++i) offered.push_back(dialog.OptionButton(i)->isEnabled());
            // Read before the option is clicked, so it holds the name the dialog proposes by
            // itself.
            proposed = dialog.ConvertFile();
            dialog.OptionButton(option)->click();
            dialog.OkButton()->click();
        });
        qtDialogs.ImportServerList(kind, folder.path());
    }
    // Writes the file and also makes it the chooser's next answer, so an import that follows a
    // Write picks this file.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = folder / name;
        // The stream is a temporary, destroyed at the end of the statement, so the bytes are
        // flushed and the file is closed before anything reads it.
        std::ofstream(path, std::ios::binary) << bytes;
        chooser.path = path.string();
        return path;
    }

    CForeignListFormats foreign;
    FakeChooser chooser;
    testsupport::TempDir folder;
    // The initialiser uses ui, settings and lists from the base fixture, which is built before the
    // members here.
    CQtAppDialogs qtDialogs{nullptr, ui, settings.Dir(), &lists};
    std::vector<bool> offered;
    std::string proposed;
};

constexpr const char* kSslf =
    "SSLF - Shared Server List Format - Version 1.01\r\n"
    "Name=\"Clan list\"\r\n"
    "Server=HL 10.0.0.1:27015 \"\" \"First\"\r\n"
    "Server=HL 10.0.0.2:27016 \"\" \"Second\"\r\n";

TEST_F(ServerListDialogsTest, NewListFromTheMenuShowsItsDefaults) {
    // The command set gets the real Qt dialogs as its port, so running the menu command goes
    // through the actual dialog.
    core::CAppCommands menu{context, app, controller, lists, core::AppCommandPorts(qtDialogs, launcher, window)};
    WhenShown<CNewServerListDlg>([](CNewServerListDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "New server list");
        EXPECT_EQ(dialog.FileNameEdit()->text(), "new");
        EXPECT_EQ(dialog.Extension()->text(), ".sl28");
        EXPECT_EQ(dialog.NameEdit()->text(), "QVOX Server List");
        // Only the name is changed; the file name and the extension keep their defaults.
        dialog.NameEdit()->setText("Clan");
        testsupport::SaveImage(testsupport::Grab(&dialog));
        dialog.accept();
    });
    ASSERT_TRUE(menu.Run(core::kCmdNewList));
    // The list that was there from the start is at index 0 and the new one at index 1.
    ASSERT_EQ(lists.GetSize(), 2);
    EXPECT_EQ(lists.GetAt(1)->displayName, "Clan");
    // A new list becomes the current one, unlike an imported list, which leaves the current index
    // alone.
    EXPECT_EQ(controller.GetCurrentListIndex(), 1);
}

TEST_F(ServerListDialogsTest, SteamFavouritesOfferNoSaveBackAndConvertWritesNativeAtExit) {
    const std::filesystem::path vdf = Write("serverbrowser.vdf",
                                            "\"Filters\"\n{\n\t\"favorites\"\n\t{\n"
                                            "\t\t\"1\"\n\t\t{\n\t\t\t\"address\" \"10.0.0.1:27015\"\n\t\t}\n"
                                            "\t\t\"2\"\n\t\t{\n\t\t\t\"address\" \"10.0.0.2:27016\"\n\t\t}\n"
                                            "\t}\n}\n");
    // Kept to show after the save that converting does not touch the file imported from.
    const std::string original = ReadAll(vdf);
    Import(core::kImportSteam, CImportServerListDlg::kConvert);
    ASSERT_EQ(chooser.requests.size(), 1u);
    // Refers into the chooser's vector, so it holds only until another choice is recorded, which
    // may move the elements.
    const IOpenFileChooser::Request& request = chooser.requests[0];
    EXPECT_EQ(request.startFolder, folder.path().string());
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].label, "Steam favorits");
    EXPECT_EQ(request.filters[0].pattern, "serverbrowser.vdf");
    EXPECT_EQ(request.filters[1].pattern, "*.*");
    // Steam's file leaves the middle option off; an SSLF file gets all three.
    EXPECT_EQ(offered, (std::vector<bool>{true, false, true}));
    // The proposal is the whole source name with the native extension added, so here it ends in
    // "serverbrowser.vdf.sl28".
    EXPECT_EQ(proposed, vdf.string() + ".sl28");

    ASSERT_EQ(lists.GetSize(), 2);
    EXPECT_EQ(controller.GetCurrentListIndex(), 0);  // not made current
    EXPECT_EQ(lists.GetAt(1)->Size(), 2u);
    // SaveAll plays the program's exit. After it the source must have its old bytes and the
    // converted file must exist.
    lists.SaveAll();
    EXPECT_EQ(ReadAll(vdf), original);
    ASSERT_TRUE(std::filesystem::exists(proposed));
    // The converted file reads back as a native list.
    const int again = lists.LoadList({proposed}, nullptr, nullptr, false, true, CServerList::kNative);
    // The result is used as an index just below, so a negative one has to end the test here.
    ASSERT_GE(again, 0);
    EXPECT_EQ(lists.GetAt(again)->Size(), 2u);
}

TEST_F(ServerListDialogsTest, SslfTwiceIsRefusedAndDontSaveNeverWrites) {
    const std::filesystem::path sslf = Write("clan.sslf", kSslf);
    Import(core::kImportSSLF, CImportServerListDlg::kDontSave);
    EXPECT_EQ(offered, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(chooser.requests[0].filters[0].pattern, "*.sslf");
    ASSERT_EQ(lists.GetSize(), 2);
    EXPECT_TRUE(lists.GetAt(1)->temporary);
    EXPECT_EQ(lists.GetAt(1)->displayName, "Clan list");
    // Makes the list differ from its file, so a save that should not happen would show up in the
    // bytes compared below.
    lists.GetAt(1)->At(0).comment = "changed";
    lists.SaveAll();
    EXPECT_EQ(ReadAll(sslf), kSslf);
    // No converted file may appear either, under the name Convert would propose.
    EXPECT_FALSE(std::filesystem::exists(sslf.string() + ".sl28"));
    EXPECT_TRUE(ui.messages.empty());

    // The chooser still answers with the same file. It is refused although another option is
    // chosen this time, and the list count stays at 2.
    Import(core::kImportSSLF, CImportServerListDlg::kSaveOriginal);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Server list is already in use!");
    EXPECT_EQ(ui.messages[0].icon, core::MessageIcon::Error);
    EXPECT_EQ(lists.GetSize(), 2);
}

TEST_F(ServerListDialogsTest, UnreadableFileAddsNoList) {
    // The header says 1.02 where the readable sample says 1.01; that alone gives the "Invalid
    // Version" in the message.
    Write("broken.sslf", "SSLF - Shared Server List Format - Version 1.02\n");
    Import(core::kImportSSLF, CImportServerListDlg::kConvert);
    EXPECT_EQ(lists.GetSize(), 1);
    // One box, naming the file and why.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages.back().text, "Cannot open file '" + (folder / "broken.sslf").string() + "': Invalid Version");
    EXPECT_FALSE(std::filesystem::exists(folder / "broken.sslf.sl28"));

    // Cancelling the file choice asks nothing further.
    chooser.path.reset();
    // Remembered so that the cancelled import can be seen to add no message. No WhenShown is
    // armed, as no import dialog may follow a cancelled choice.
    const size_t messages = ui.messages.size();
    qtDialogs.ImportServerList(core::kImportHLFavourites, {});
    EXPECT_EQ(chooser.requests.back().filters[0].pattern, "favsvrs.dat");
    EXPECT_EQ(ui.messages.size(), messages);
    EXPECT_EQ(lists.GetSize(), 1);
}

TEST_F(ServerListDialogsTest, ConvertNeedsAFileAndBrowseChoosesIt) {
    Write("clan.sslf", kSslf);
    // The chooser is asked twice in this import: first for the file to read, then from Browse for
    // the file to write. The callback therefore changes the chooser's path while the dialog is
    // open.
    WhenShown<CImportServerListDlg>([this](CImportServerListDlg& dialog) {
        EXPECT_FALSE(dialog.FileEdit()->isEnabled());
        EXPECT_FALSE(dialog.BrowseButton()->isEnabled());
        dialog.OptionButton(CImportServerListDlg::kConvert)->click();
        EXPECT_TRUE(dialog.FileEdit()->isEnabled());
        dialog.FileEdit()->clear();
        // With Convert chosen an empty file name keeps OK off; Browse fills the field and OK comes
        // back on.
        EXPECT_FALSE(dialog.OkButton()->isEnabled());
        chooser.path = (folder / "mine.sl28").string();
        dialog.BrowseButton()->click();
        EXPECT_EQ(dialog.ConvertFile(), chooser.path);
        EXPECT_EQ(chooser.requests.back().filters[0].pattern, "*.sl28");
        // The target of a conversion may be a new file, so the chooser must not insist on an
        // existing one.
        EXPECT_FALSE(chooser.requests.back().mustExist);
        EXPECT_TRUE(dialog.OkButton()->isEnabled());
        testsupport::SaveImage(testsupport::Grab(&dialog));
        dialog.OkButton()->click();
    });
    qtDialogs.ImportServerList(core::kImportSSLF, {});
    ASSERT_EQ(lists.GetSize(), 2);
    lists.SaveAll();
    // The list is saved under the browsed name, not under the proposal that was cleared.
    EXPECT_TRUE(std::filesystem::exists(folder / "mine.sl28"));
}

// A chooser given no folder opens in the working folder, never where the
// program was started from, and then where the last file was chosen, also
// after a restart; a folder gone since falls back to the working folder.
TEST_F(ServerListDialogsTest, ChoosersStartInTheWorkingFolderThenInTheLastFolderUsed) {
    // The first choice is cancelled, so the request shows the starting folder before any file has
    // been chosen.
    chooser.path.reset();
    qtDialogs.ImportServerList(core::kImportSSLF, {});
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].startFolder, settings.Dir().string());

    const testsupport::TempDir elsewhere;
    // This file is not written to disk. Choosing it is enough for its folder to be remembered,
    // even though the import is then rejected.
    chooser.path = (elsewhere / "clan.sslf").string();
    WhenShown<CImportServerListDlg>([](CImportServerListDlg& dialog) { dialog.reject(); });
    qtDialogs.ImportServerList(core::kImportSSLF, {});
    EXPECT_EQ(lists.GetSize(), 1);
    chooser.path.reset();
    // Another kind of chooser, for logs, starts in the folder the import left behind: the two
    // share it.
    qtDialogs.ChooseFileToOpen({{"Logs", "*.log"}});
    EXPECT_EQ(chooser.requests.back().startFolder, elsewhere.path().string());

    // Started again: the folder was kept. The Steam import keeps its own.
    CQtAppDialogs again{nullptr, ui, settings.Dir(), &lists};
    // A second object on the same settings folder plays the restart, so what it knows of the last
    // folder has to come from what was stored.
    again.SetFileChooser(&chooser);
    chooser.path.reset();
    again.ChooseFileToOpen({{"Lists", "*.sl??"}});
    EXPECT_EQ(chooser.requests.back().startFolder, elsewhere.path().string());
    // A folder passed by the caller wins over the remembered one.
    again.ImportServerList(core::kImportSteam, folder.path());
    EXPECT_EQ(chooser.requests.back().startFolder, folder.path().string());

    std::filesystem::remove_all(elsewhere.path());
    again.ImportServerList(core::kImportHLFavourites, {});
    EXPECT_EQ(chooser.requests.back().startFolder, settings.Dir().string());
}

// Import -> Convert onto the file of a loaded list (the custom list's, or a
// version of it) asks with No preselected; No keeps the dialog, Yes puts the
// converted servers into that list, which is saved over its file at exit.
TEST_F(ServerListDialogsTest, ConvertOntoALoadedListsFileAsksAndReplacesThatListInPlace) {
    // Held through both rounds: comparing this address with the list at index 0 shows that the
    // servers are replaced inside the same object and no new list takes its place.
    CServerList& custom = *lists.GetAt(0);
    // One server to begin with, so the size tells the outcomes apart: 1 after No, 2 after Yes.
    custom.AddServer(CServerEntry(registry, apptest::Host("127.0.0.1", apptest::kLoopback, 27001), 0, {}));
    lists.SaveAll();
    Write("clan.sslf", kSslf);
    // No has to come first, since Yes changes the list that both rounds start from.
    for (const core::MessageAnswer answer : {core::MessageAnswer::No, core::MessageAnswer::Yes}) {
        ui.questions.clear();
        ui.answers = {answer};
        bool stayed = false;
        WhenShown<CImportServerListDlg>([&](CImportServerListDlg& dialog) {
            dialog.OptionButton(CImportServerListDlg::kConvert)->click();
            // The name differs in case and in its extension number, yet it has to be taken for the
            // file of the list saved as "serverlist.sl28".
            dialog.FileEdit()->setText(QString::fromStdString((settings.Dir() / "SERVERLIST.sl27").string()));
            dialog.OkButton()->click();
            // The click runs the whole OK handling, question included, before it returns, so
            // visibility now tells whether the dialog closed. A dialog that stayed has to be
            // rejected, or ImportServerList would not return.
            stayed = dialog.isVisible();
            if (stayed) dialog.reject();
        });
        qtDialogs.ImportServerList(core::kImportSSLF, {});
        ASSERT_EQ(ui.questions.size(), 1u);
        EXPECT_EQ(ui.questions[0].text,
                  "The server list 'Noname' is saved in 'serverlist.sl28'.\n\nReplace its servers with the "
                  "converted list?");
        EXPECT_EQ(ui.questions[0].buttons, core::MessageButtons::YesNoDefaultNo);
        EXPECT_EQ(stayed, answer == core::MessageAnswer::No);
        ASSERT_EQ(lists.GetSize(), 1);
        EXPECT_EQ(lists.GetAt(0), &custom);
        EXPECT_EQ(custom.Size(), answer == core::MessageAnswer::Yes ? 2u : 1u);
    }
    // The list keeps its own file name; the one typed into the dialog is not taken over.
    EXPECT_EQ(custom.saveFile, "serverlist.sl28");
    // Two exits: the converted servers are in the list's file.
    lists.SaveAll();
    lists.SaveAll();
    EXPECT_FALSE(std::filesystem::exists(settings.Dir() / "SERVERLIST.sl27"));
    // A new set of lists on the same services reads from disk, so it shows what was really saved.
    CAllServerLists next{listServices, clock, nullptr};
    next.Init();
    ASSERT_EQ(next.GetSize(), 1);
    EXPECT_EQ(next.GetAt(0)->Size(), 2u);
    EXPECT_NE(next.GetAt(0)->FindServer(htonl(0x0A000001), 27015), nullptr);
}

// A list file that cannot be read stays as it is through opening its older
// file from the menu, converting an import onto its name (declined), and the
// exits of this run and the next.
TEST_F(ServerListDialogsTest, ARefusedListFileOutlivesOpeningItsOlderFileAndConvertingOntoIt) {
    const std::filesystem::path work = settings.Dir();
    const std::filesystem::path older = testsupport::SourceDir() / "tests/model/list_files/list.sl24";
    // The last hex escape ends at the "r", which is no hex digit. A text starting with a letter
    // from a to f would be drawn into the escape.
    const std::string tail = "\x01\x02\x03\x04rest of a list";
    // One list file per case, with bytes that cannot be read as a list. Each base name also gets a
    // readable ".sl27", and "backed" a readable backup as well.
    struct Case {
        const char* base;
        // The strings are built with an explicit length of 4 because a plain C string would end at
        // its first zero byte. The leading bytes are 0, 29 (0x1d) and 28 (0x1c), followed by the
        // same tail.
        std::string refused;  // its ".sl28"
        bool backup;          // a readable ".sl28.backup" is what loads
    } cases[] = {
        {"zero", std::string("\0\0\0\0", 4) + tail, false},
        {"later", std::string("\x1d\0\0\0", 4) + tail, false},
        {"damaged", std::string("\x1c\0\0\0", 4) + tail, false},
        {"backed", std::string("\x1c\0\0\0", 4) + tail, true},
    };
    for (const Case& c : cases) {
        std::ofstream(work / (std::string(c.base) + ".sl28"), std::ios::binary) << c.refused;
        std::filesystem::copy_file(older, work / (std::string(c.base) + ".sl27"));
        if (c.backup) std::filesystem::copy_file(older, work / (std::string(c.base) + ".sl28.backup"));
    }
    // Empties the lists first, so the count after Init comes from the files alone: one list
    // besides the cases, plus one for each of the four, makes 5.
    lists.RemoveAt(0, false);
    lists.Init();
    ASSERT_EQ(lists.GetSize(), 1 + int(std::size(cases)));
    // Kept because each round points the chooser at the older file first and then has to bring
    // this one back.
    const std::string sslf = Write("clan.sslf", kSslf).string();
    core::CAppCommands menu{context, app, controller, lists, core::AppCommandPorts(qtDialogs, launcher, window)};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const std::filesystem::path file = work / (std::string(c.base) + ".sl28");
        // Cleared in each round so that the single message expected below belongs to this case.
        ui.messages.clear();
        // Server list -> Open... on the older file: the list in use, also
        // when it was read from the backup.
        chooser.path = (work / (std::string(c.base) + ".sl27")).string();
        const int before = lists.GetSize();
        ASSERT_TRUE(menu.Run(core::kCmdOpenList));
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, "Server list is already in use!");
        EXPECT_EQ(lists.GetSize(), before);
        // Import -> Convert onto the refused name of the list asks first;
        // declined, the dialog stays.
        chooser.path = sslf;
        // No answer is queued either, and the unanswered question counts as declined: the dialog
        // is still visible after OK.
        ui.questions.clear();
        WhenShown<CImportServerListDlg>([&](CImportServerListDlg& dialog) {
            dialog.OptionButton(CImportServerListDlg::kConvert)->click();
            dialog.FileEdit()->setText(QString::fromStdString(file.string()));
            dialog.OkButton()->click();
            EXPECT_TRUE(dialog.isVisible());
            dialog.reject();
        });
        qtDialogs.ImportServerList(core::kImportSSLF, {});
        ASSERT_EQ(ui.questions.size(), 1u);
        // The list is found under the refused ".sl28" name although its servers came from another
        // file, and the question quotes that list's own name and save file.
        const CServerList& user = *lists.GetAt(lists.Find(file.string()));
        EXPECT_EQ(ui.questions[0].text, "The server list '" + user.displayName + "' is saved in '" + user.saveFile +
                                            "'.\n\nReplace its servers with the converted list?");
        EXPECT_EQ(ui.questions[0].buttons, core::MessageButtons::YesNoDefaultNo);
    }
    // Exit, the next start and its exit.
    lists.SaveAll();
    {
        // Loading and saving once more covers the next run: its exit must not write over the
        // refused bytes either.
        CAllServerLists next{listServices, clock, nullptr};
        next.Init();
        next.SaveAll();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const std::string base = (work / c.base).string();
        EXPECT_EQ(ReadAll(base + ".sl28"), c.refused);
        // Holds both ways: no backup turns up where there was none, and the one that existed is
        // still there.
        EXPECT_EQ(std::filesystem::exists(base + ".sl28.backup"), c.backup);
        if (c.backup) {
            EXPECT_EQ(ReadAll(base + ".sl28.backup"), ReadAll(older));
        }
    }

    // Agreed to, the converted servers replace the list's, and its file.
    const std::filesystem::path file = work / "zero.sl28";
    // The only answer queued in this test, so this time the conversion goes ahead and the dialog
    // closes by itself.
    ui.answers.push_back(core::MessageAnswer::Yes);
    WhenShown<CImportServerListDlg>([&](CImportServerListDlg& dialog) {
        dialog.OptionButton(CImportServerListDlg::kConvert)->click();
        dialog.FileEdit()->setText(QString::fromStdString(file.string()));
        dialog.OkButton()->click();
    });
    // Taken before the import: replacing a list's servers must not add a list.
    const int count = lists.GetSize();
    qtDialogs.ImportServerList(core::kImportSSLF, {});
    EXPECT_EQ(lists.GetSize(), count);
    lists.SaveAll();
    // Reading the file again as a native list shows that the refused bytes have given way to the
    // two converted servers.
    const int converted = lists.LoadList({file.string()}, nullptr, nullptr, false, true, CServerList::kNative);
    ASSERT_GE(converted, 0);
    EXPECT_EQ(lists.GetAt(converted)->Size(), 2u);
}

}  // namespace
