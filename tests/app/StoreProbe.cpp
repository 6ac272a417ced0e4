/*
 * Walks a fixed table of stores in the running main window and prints to stderr what the program
 * shows of the chosen ones, changing them in between when asked to. Steps are chained by
 * continuations on the GUI event loop: a change or report gets a Next and calls it when finished,
 * so dialogs and network answers are handled meanwhile. WhenReady is the polling wait beneath
 * this, WithModal adds the opening and closing of a dialog, and RunFrom moves from one table entry
 * to the next. A report that returns no value means "not yet" and is asked again, while an empty
 * string counts as a value.
 */
#include "StoreProbe.h"

// The plain parts' headers before Qt's, whose "slots" would swallow a member.
#include "config/games/GameDef.h"
#include "launch/irc/IrcConnection.h"
#include "program/PlayerNameList.h"
#include "rcon/playerdb/WONIDDatabase.h"
#include "views/ServerListView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/IrcConnectionsDlg.h"
#include "dialogs/options/GameConfigDlg.h"
#include "dialogs/options/GamesPage.h"
#include "dialogs/WONIDDatabaseDlg.h"
#include "dialogs/listprops/ServerFilterPage.h"
#include "foundation/text/StringEx.h"
#include "program/AppCommands.h"
#include "ui/ControlIds.h"
#include "views/AddressBar.h"
#include "views/FrameCommands.h"
#include "views/MainFrame.h"
#include "views/RconMIRCView.h"
#include "views/RconSectionView.h"
#include "views/ServerDialogBars.h"
#include "views/SplitterHost.h"

namespace probe {

namespace {

using Next = std::function<void()>;
// Before a change, after it, or what a later start found.
enum class Phase { Before, After, Found };

// Added by ChangeList unless QVOX_PROBE_ADD_SERVER names another; Stores_test.cpp looks for this
// very address and port in the saved lists.
constexpr char kAddedServer[] = "127.0.0.1:27999";

// Calls then once ready() holds, looking every 20 ms; after 30 s it gives
// up, says so and calls then all the same.
void WhenReady(const char* what, std::function<bool()> ready, Next then) {
    // The timer is also the connection's context object, so the lambda and the continuation it
    // holds live exactly as long as the timer. The first look comes after 20 ms, never inside this
    // call, so WhenReady returns before then runs.
    auto* timer = new QTimer(qApp);
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, what, ready, then] {
        const bool done = ready();
        if (!done && waited->elapsed() < 30000) return;
        if (!done) fprintf(stderr, "Gave up waiting for %s\n", what);
        // Stopped before then is called, because then may enter a nested event loop in which a
        // running timer would fire again and call it twice. It is deleted later, not here, since
        // the lambda being executed belongs to it.
        timer->stop();
        timer->deleteLater();
        then();
    });
    timer->start(20);
}

// Runs open from the loop (it opens a modal window of class Window and waits
// in it), acts on that window once it shows (act calls its second argument
// once done, after which the window is to close) and goes on once it is gone.
template <class Window>
void WithModal(std::function<void()> open, std::function<void(Window&, Next)> act, Next next) {
    // Posted to the loop because open does not return until its window closes. Called directly, it
    // would keep the wait below from being started; this way that wait's timer ticks inside the
    // modal window's own loop.
    QTimer::singleShot(0, qApp, open);
    // Only the active modal window counts, and a subclass matches too. With QDialog as Window, a
    // further dialog opened on top still counts as shown, so the wait for closing goes on until no
    // dialog is active.
    auto shown = [] { return qobject_cast<Window*>(QApplication::activeModalWidget()); };
    WhenReady(Window::staticMetaObject.className(), [shown] { return shown() != nullptr; }, [shown, act, next] {
        const Next closed = [shown, next] { WhenReady("the window to close", [shown] { return shown() == nullptr; }, next); };
        // Looked up again, as the wait may have ended by giving up with no such window there. In
        // that case act is skipped and the run goes on.
        if (Window* window = shown())
            act(*window, closed);
        else
            closed();
    });
}

// A modal window acted on at once.
template <class Window>
void WithModal(std::function<void()> open, std::function<void(Window&)> act, Next next) {
    // The lambda's two parameters select the other overload, since a std::function accepts only
    // callables that fit its signature. Callers choose in the same way: act with one parameter
    // lands here, act with a Next lands there.
    WithModal<Window>(
        std::move(open),
        [act](Window& window, Next done) {
            act(window);
            done();
        },
        std::move(next));
}

// Keys as a user types them, so the field says the text was edited.
void Type(QWidget* field, const QString& text) {
    field->setFocus();
    for (const QChar c : text)
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            // The key code can be 0 because a line edit inserts the event's text, and it does so
            // on the press alone. sendEvent delivers at once, so the whole text is in the field
            // when Type returns. Text already there stays, which is why callers clear a field that
            // may be filled.
            QKeyEvent key(type, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &key);
        }
}

template <class Button>
Button* ChildById(QWidget& parent, int id) {
    // Searches the whole tree below parent, not just its direct children, and gives the first
    // match of the right class, or null when there is none.
    for (Button* child : parent.findChildren<Button*>())
        if (ControlId(child) == id) return child;
    return nullptr;
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
    return CStringArrayEx::Join(items, separator);
}

CServerListView* ListView(CMainFrame& frame) {
    return qobject_cast<CServerListView*>(frame.Splitter()->FindView(views::kServerListView));
}

// Turns a column's id into its position among the view's columns, which both GetItemText and the
// header take; -1 when the view has no such column.
int ColumnIndex(CServerListView& view, int id) {
    const auto& columns = view.Rows().Columns().Columns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].id == id) return int(i);
    return -1;
}

// --- each store: what the program shows of it, and a change through its commands ---

// The addresses of the current list's rows; nothing while it shows none.
std::optional<std::string> ReportList(CMainFrame& frame, Phase) {
    CServerListView* view = ListView(frame);
    const int column = view ? ColumnIndex(*view, kColumnAddress) : -1;
    // No value makes Report and ChangeList look again until the view exists and has rows.
    if (column < 0 || view->Rows().RowCount() == 0) return std::nullopt;
    std::vector<std::string> addresses;
    for (int row = 0; row < view->Rows().RowCount(); ++row) addresses.push_back(view->Rows().GetItemText(row, column));
    std::sort(addresses.begin(), addresses.end());
    return Join(addresses, " ");
}

void ChangeList(CMainFrame& frame, Next next) {
    const std::string added = qEnvironmentVariable("QVOX_PROBE_ADD_SERVER", kAddedServer).toStdString();
    auto* bar = frame.findChild<CIPPortDlgBar*>();
    bar->SetAddress(added);
    bar->AddButton()->click();
    // The row need not be there as soon as the click returns, so the change counts as finished
    // only once the report contains the address.
    WhenReady("the added server", [&frame, added] { return ReportList(frame, Phase::After).value_or("").find(added) != std::string::npos; },
              next);
}

std::optional<std::string> ReportFilters(CMainFrame& frame, Phase) {
    auto* bar = frame.findChild<CServerFilterDlgBar*>();
    bar->Refill();
    std::vector<std::string> names;
    for (int i = 0; i < bar->Combo()->count(); ++i) names.push_back(bar->Combo()->itemText(i).toStdString());
    // Joined with a bar because a filter's name may contain spaces, as "Probe filter" does.
    return Join(names, "|");
}

// The filter bar's button opens the list's Filter page; a name typed there
// and "Add" save the page's filter.
void ChangeFilters(CMainFrame& frame, Next next) {
    auto* bar = frame.findChild<CServerFilterDlgBar*>();
    WithModal<QDialog>([bar] { bar->PropertiesButton()->click(); },
                       [](QDialog& sheet) {
                           if (auto* page = sheet.findChild<CServerFilterPage*>()) {
                               // click() toggles the box and sends clicked as a user's click
                               // would; setChecked would not send that signal.
                               page->PingCheck()->click();
                               Type(page->Saved()->lineEdit(), QStringLiteral("Probe filter"));
                               page->AddButton()->click();
                           }
                           // Outside the if, so the sheet closes even when the page is not found;
                           // otherwise the wait for closing would run its full 30 s. Rejecting is
                           // enough, as "Add" has done the saving.
                           sheet.reject();
                       },
                       next);
}

std::optional<std::string> ReportPlayerIds(CMainFrame&, Phase) {
    std::vector<std::string> entries;
    // One item an entry, such as "WONID:12345=Old". An empty database gives an empty string, which
    // is a value, so the first report does not wait for entries.
    for (const CWONIDEntry* entry : g_WONIDDatabase.SortedEntries())
        entries.push_back(std::string(CGlobalPlayerID::GetTypeName(entry->id.GetKind())) + ":" + entry->id.ToString() +
                          "=" + entry->GetNamesText());
    return Join(entries, " ");
}

// The editor of the main menu: a WONID typed in, "Add", a name, OK.
void ChangePlayerIds(CMainFrame& frame, Next next) {
    WithModal<CWONIDDatabaseDlg>(
        [&frame] { frame.Router().Run(core::kCmdPlayerDatabase); },
        [](CWONIDDatabaseDlg& editor) {
            const int wonid = editor.Kind()->findText(QStringLiteral("WONID"));
            editor.Kind()->setCurrentIndex(wonid);
            // setCurrentIndex does not send activated, which Qt keeps for a choice made by the
            // user, so it is sent by hand.
            Q_EMIT editor.Kind()->activated(wonid);
            Type(editor.Id(), QStringLiteral("4242"));
            editor.AddButton()->click();
            Type(editor.Names(), QStringLiteral("Probe Player"));
            editor.accept();
        },
        next);
}

std::optional<std::string> ReportSetting(CMainFrame& frame, Phase) {
    // The value is read from the action's check mark, so the action is brought up to date first.
    frame.Router().UpdateAction(framecmd::kViewColoredNames);
    return std::string(frame.Router().Action(framecmd::kViewColoredNames)->isChecked() ? "coloured" : "plain");
}

void ChangeSetting(CMainFrame& frame, Next next) {
    frame.Router().Run(framecmd::kViewColoredNames);
    next();
}

std::optional<std::string> ReportPlacement(CMainFrame& frame, Phase) {
    const QRect g = frame.geometry();
    return QStringLiteral("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()).toStdString();
}

void ChangePlacement(CMainFrame& frame, Next next) {
    const QRect g = frame.geometry();
    // All four numbers change, each by a different amount, so a lost or swapped one shows in the
    // comparison: 100 100 1000 700 becomes 111 107 963 677.
    frame.setGeometry(g.x() + 11, g.y() + 7, g.width() - 37, g.height() - 23);
    // Lets the resize reach the window's children before the next store is reported.
    QApplication::processEvents();
    next();
}

// The sizes of every splitter, outer first.
std::optional<std::string> ReportSplitter(CMainFrame& frame, Phase) {
    // Pending layout work is done first, as the sizes below are those of the last layout.
    QApplication::processEvents();
    std::vector<std::string> views;
    for (const char* name : {views::kServerListView, views::kRulesListView, views::kRconSectionView})
        if (frame.Splitter()->IsViewVisible(name)) views.push_back(name);
    // The main pane is itself the outer splitter, and findChildren adds those nested in it at any
    // depth. The value is the visible views' names followed by one comma-separated group of sizes
    // a splitter.
    std::vector<QSplitter*> splitters{qobject_cast<QSplitter*>(frame.Splitter()->MainPane())};
    for (QSplitter* inner : splitters.front()->findChildren<QSplitter*>()) splitters.push_back(inner);
    for (QSplitter* splitter : splitters) {
        QStringList sizes;
        for (int size : splitter->sizes()) sizes << QString::number(size);
        views.push_back(sizes.join(QLatin1Char(',')).toStdString());
    }
    return Join(views, " ");
}

// The rules hidden, then the outer bar dragged.
void ChangeSplitter(CMainFrame& frame, Next next) {
    frame.Router().Run(framecmd::kViewRules);
    // Hiding a view shares its room out anew, so that has to settle before the sizes are read and
    // altered.
    QApplication::processEvents();
    auto* outer = qobject_cast<QSplitter*>(frame.Splitter()->MainPane());
    QList<int> sizes = outer->sizes();
    // What the first pane gains the last one loses, so the sum stays the same and the splitter has
    // no reason to rescale: 400,300 becomes 430,270.
    sizes.front() += 30;
    sizes.back() -= 30;
    outer->setSizes(sizes);
    next();
}

std::optional<std::string> ReportBars(CMainFrame& frame, Phase) {
    std::string shown;
    // One digit a bar in the order of the Bar values: a string that begins with "10" has the first
    // bar shown and the second hidden.
    for (int bar = 0; bar < CMainFrame::kBarCount; ++bar) shown += frame.IsBarShown(CMainFrame::Bar(bar)) ? '1' : '0';
    return shown;
}

void ChangeBars(CMainFrame& frame, Next next) {
    frame.Router().Run(framecmd::kViewComment);
    next();
}

std::optional<std::string> ReportColumns(CMainFrame& frame, Phase) {
    CServerListView* view = ListView(frame);
    return std::to_string(view->header()->sectionSize(ColumnIndex(*view, kColumnName)));
}

// The name column dragged wider.
void ChangeColumns(CMainFrame& frame, Next next) {
    CServerListView* view = ListView(frame);
    const int column = ColumnIndex(*view, kColumnName);
    // Widened relative to the present width, so the value changes whatever it was: 200 becomes
    // 241.
    view->header()->resizeSection(column, view->header()->sectionSize(column) + 41);
    next();
}

// Kept in the list's own order, unsorted, because Stores_test.cpp also checks where names added by
// two copies end up.
std::optional<std::string> ReportPlayerNames(CMainFrame&, Phase) { return Join(core::CPlayerNameList::Global()->Names(), "|"); }

// A name chosen in the player names bar and deleted there; with
// QVOX_PROBE_ADD_NAME that name typed in and taken with Return.
void ChangePlayerNames(CMainFrame& frame, Next next) {
    auto* bar = frame.findChild<CPlayerNamesDlgBar*>();
    if (const QString added = qEnvironmentVariable("QVOX_PROBE_ADD_NAME"); !added.isEmpty()) {
        QLineEdit* field = bar->Combo()->lineEdit();
        // Type adds to what the field holds, so the name shown there has to go first.
        field->clear();
        Type(field, added);
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(field, &key);
        }
    } else {
        // "Beta" is one of the three names that Stores_test.cpp puts in the settings, so
        // "Alpha|Beta|Gamma" turns into "Alpha|Gamma".
        bar->Combo()->setEditText(QStringLiteral("Beta"));
        bar->RemoveName();
    }
    next();
}

// The RCON section's mIRC page, its tab chosen.
CRconMIRCView* BotView(CMainFrame& frame) {
    auto* section = frame.findChild<CRconSectionView*>();
    for (int i = 0; i < section->PageCount(); ++i)
        if (auto* page = qobject_cast<CRconMIRCView*>(section->Page(i))) {
            // Finding the page also brings its tab to the front, so even a report switches the
            // section's active view.
            section->SetActiveView(i);
            return page;
        }
    return nullptr;
}

std::optional<std::string> ReportBot(CMainFrame& frame, Phase) {
    // The value is the channel, a space and seven digits in the order of the ids below. ChangeBot
    // alters the channel alone; the digits show that the check boxes come through as they were.
    std::string checked = ChildById<QComboBox>(*BotView(frame), CRconMIRCView::kIdChannel)->currentText().toStdString() + " ";
    for (int id : {CRconMIRCView::kIdShowChat, CRconMIRCView::kIdShowTeamChat, CRconMIRCView::kIdExtraSpaces,
                   CRconMIRCView::kIdShowFrags, CRconMIRCView::kIdShowDeaths, CRconMIRCView::kIdShowEfficiency,
                   CRconMIRCView::kIdProtectLogAddress})
        checked += ChildById<QCheckBox>(*BotView(frame), id)->isChecked() ? '1' : '0';
    return checked;
}

// A channel typed into the mIRC page, ended with Return.
void ChangeBot(CMainFrame& frame, Next next) {
    QLineEdit* channel = ChildById<QComboBox>(*BotView(frame), CRconMIRCView::kIdChannel)->lineEdit();
    channel->clear();
    Type(channel, QStringLiteral("#probe"));
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier);
        // Typing alone only edits the text; Return is what makes a line edit send returnPressed
        // and editingFinished.
        QApplication::sendEvent(channel, &key);
    }
    next();
}

std::optional<std::string> ReportIrc(CMainFrame&, Phase) {
    std::vector<std::string> connections;
    for (const IrcConnectionSettings& c : IrcConnectionSettings::ReadAll())
        connections.push_back(c.name + "@" + c.host + ":" + std::to_string(c.port));
    return Join(connections, " ");
}

// A connection added in the dialog of the mIRC page's "Connections..." button.
void ChangeIrc(CMainFrame& frame, Next next) {
    QPushButton* button = ChildById<QPushButton>(*BotView(frame), CRconMIRCView::kIdConnections);
    WithModal<CIrcConnectionsDlg>([button] { button->click(); },
                                  [](CIrcConnectionsDlg& dialog) {
                                      IrcConnectionSettings added;
                                      added.name = "Probe";
                                      added.host = "127.0.0.1";
                                      added.port = 6667;
                                      added.tls = false;
                                      added.nick = "probe";
                                      // With autoConnect off and a loopback host, the entry does
                                      // not ask a later start to connect anywhere.
                                      added.autoConnect = false;
                                      dialog.AddConnection(added);
                                      dialog.accept();
                                  },
                                  next);
}

int MapGame() { return FindGameDef("Q3"); }

std::optional<std::string> ReportMapList(CMainFrame&, Phase) { return Join(g_GameDefs[MapGame()].GetMapList(), " "); }

// The game's settings from the options' Games page: its folder typed in,
// the maps found there, OK.
void ChangeMapList(CMainFrame& frame, Next next) {
    const QString folder = qEnvironmentVariable("QVOX_PROBE_GAME_DIR");
    // Uses the act that takes a Next, because a second dialog is opened from this sheet: the sheet
    // may close only after that one is gone, and act itself has to return to the loop meanwhile.
    WithModal<QDialog>(
        [&frame] { frame.Router().Run(framecmd::kSettings); },
        [folder](QDialog& sheet, Next done) {
            auto* page = sheet.findChild<CCfg9PropertyPage*>();
            if (auto* tabs = sheet.findChild<QTabWidget*>(); tabs && page)
                for (int i = 0; i < tabs->count(); ++i)
                    if (tabs->widget(i)->isAncestorOf(page) || tabs->widget(i) == page) tabs->setCurrentIndex(i);
            QApplication::processEvents();
            int row = -1;
            for (int i = 0; page && i < page->Games()->topLevelItemCount(); ++i)
                if (page->Games()->topLevelItem(i)->data(0, Qt::UserRole).toInt() == MapGame()) row = i;
            // Also taken when the page was not found, since the loop then leaves row at -1. done
            // is still called, so the run goes on with the next store.
            if (row < 0) {
                fprintf(stderr, "No game row\n");
                sheet.reject();
                done();
                return;
            }
            WithModal<CCfgGameDlg>([page, row] { page->OpenGame(row); },
                                   [folder](CCfgGameDlg& game) {
                                       game.Dir()->clear();
                                       Type(game.Dir(), folder);
                                       game.UpdateButton()->click();
                                       game.accept();
                                   },
                                   [&sheet, done] {
                                       // The sheet is captured by reference, which holds because
                                       // it stays open until this call. done comes after it and
                                       // starts the outer wait for closing.
                                       sheet.reject();
                                       done();
                                   });
        },
        next);
}

// The location the list shows for the current server, which sits on an
// outside address: the provider range the master named for it. After the
// change and at a later start it is awaited.
constexpr char kOutsideServer[] = "192.0.2.7:27960";

std::optional<std::string> ReportRanges(CMainFrame& frame, Phase phase) {
    CServerListView* view = ListView(frame);
    const int address = view ? ColumnIndex(*view, kColumnAddress) : -1;
    const int location = view ? ColumnIndex(*view, kColumnLocation) : -1;
    for (int row = 0; address >= 0 && row < view->Rows().RowCount(); ++row) {
        if (view->Rows().GetItemText(row, address) != kOutsideServer) continue;
        std::string text = view->Rows().GetItemText(row, location);
        // An empty location is a fair answer before the change, when no range is known yet. Later
        // it means the master's answer is still to come, so no value is returned and Report keeps
        // polling.
        if (text.empty() && phase != Phase::Before) return std::nullopt;
        return text;
    }
    return std::nullopt;
}

// The master's answer comes from the test; the change is waiting for it.
void ChangeRanges(CMainFrame&, Next next) { next(); }

// One table entry. The three members work as a contract with RunFrom, which knows nothing else of
// a store.
struct Store {
    // Printed as the line's key and compared with QVOX_PROBE_STORE_NAMES. Stores_test.cpp reads it
    // with [a-z]+, so it has to be lower-case letters only.
    const char* name;
    // Called repeatedly while polling, so it must not change what it reports.
    std::optional<std::string> (*report)(CMainFrame&, Phase);
    // Has to call its Next exactly once, on failure too: without that call the run stops before
    // "Stores done", and a second call would run the rest of the table twice.
    void (*change)(CMainFrame&, Next);
    bool always;  // false: only when QVOX_PROBE_STORE_NAMES names it
};

// The window's placement and its bars before the splitter and the columns,
// whose sizes follow them.
constexpr Store kStores[] = {
    {"lists", ReportList, ChangeList, true},
    {"filters", ReportFilters, ChangeFilters, true},
    {"playerids", ReportPlayerIds, ChangePlayerIds, true},
    {"settings", ReportSetting, ChangeSetting, true},
    {"placement", ReportPlacement, ChangePlacement, true},
    {"bars", ReportBars, ChangeBars, true},
    {"splitter", ReportSplitter, ChangeSplitter, true},
    {"columns", ReportColumns, ChangeColumns, true},
    {"playernames", ReportPlayerNames, ChangePlayerNames, true},
    {"bot", ReportBot, ChangeBot, true},
    {"irc", ReportIrc, ChangeIrc, true},
    {"maplists", ReportMapList, ChangeMapList, true},
    {"ranges", ReportRanges, ChangeRanges, false},
};

bool Chosen(const Store& store) {
    const QByteArray names = qgetenv("QVOX_PROBE_STORE_NAMES");
    // A non-empty list replaces the defaults altogether: "lists,ranges" runs these two and no
    // other. Names must match exactly, so a space after a comma makes a name miss.
    return names.isEmpty() ? store.always : names.split(',').contains(store.name);
}

// Prints "<prefix> <name>: <value>" once the store shows a value.
void Report(CMainFrame& frame, const Store& store, Phase phase, Next next) {
    WhenReady(store.name, [&frame, &store, phase] { return store.report(frame, phase).has_value(); },
              [&frame, &store, phase, next] {
                  fprintf(stderr, "%s %s: %s\n", phase == Phase::Before ? "Before" : "Store", store.name,
                          store.report(frame, phase).value_or("<none>").c_str());
                  next();
              });
}

void RunFrom(CMainFrame& frame, bool change, size_t index, std::function<void()> done) {
    while (index < std::size(kStores) && !Chosen(kStores[index])) ++index;
    if (index == std::size(kStores)) {
        // Printed before done is called, because the tests wait for this line and done may end the
        // program.
        fprintf(stderr, "Stores done\n");
        done();
        return;
    }
    const Store& store = kStores[index];
    // index and done are copied, as this call has long returned when the continuation runs. Each
    // report goes through WhenReady, which returns at once, so the stack unwinds between stores
    // and does not grow with the table.
    auto after = [&frame, change, index, done] { RunFrom(frame, change, index + 1, done); };
    if (!change) {
        Report(frame, store, Phase::Found, after);
        return;
    }
    // For "lists" with change set, the order is: Before line, server added, Store line, then index
    // 1, "filters".
    Report(frame, store, Phase::Before, [&frame, &store, after] {
        store.change(frame, [&frame, &store, after] { Report(frame, store, Phase::After, after); });
    });
}

}  // namespace

// Returns while the run is still under way; done marks its end. The window is held by reference
// throughout, so it has to outlive the run.
void RunStores(CMainFrame& frame, bool change, std::function<void()> done) { RunFrom(frame, change, 0, std::move(done)); }

}  // namespace probe
