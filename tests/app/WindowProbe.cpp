// Linked with qvox's own main() into a program of its own: once the main
// window shows, it reports where the window is, and acts on it as the test
// asks through the environment:
//   QVOX_PROBE=close   closes the window as its close button does; a box
//                      the program's end then shows is reported as
//                      "Box <title>: <text>" and closed (with
//                      QVOX_PROBE_END_WAIT=f once the file f exists)
//   QVOX_PROBE=hide    hides it as going to the tray does
//   QVOX_PROBE_GRAB=f  saves a picture of the window to the PNG file f
//   QVOX_PROBE_ROW=1   first waits (up to 30 s) for the server list's first
//                      row to have a name and reports it as
//                      "Row <name> | <map> | <players>"
//   QVOX_PROBE_PALETTE=dark  draws every window in a dark palette (grey: a
//                      mid-grey window and base)
//   QVOX_PROBE_POINTS=n  the application's font at n points from the start,
//                      as a desktop's font is
//   QVOX_PROBE_FONT=f  the application's font of family f from the start (a
//                      test that measures rows pins it: the desktop's
//                      default family differs from machine to machine)
//   QVOX_PROBE_TEXTS=f writes every text of each window it sees to f, as
//                      "<window class>\t<text>" lines (WindowTexts.h)
//   QVOX_PROBE_OPEN=id,id,...  runs these commands of the main window one
//                      after the other first; each window one opens is read,
//                      grabbed and closed before the next
//   QVOX_PROBE_INNER=Class:id,id;Class:id  in each window of that class read,
//                      opens the windows it opens itself, one after the other:
//                      id names a button (clicked), an action (triggered), a
//                      tree (its first row double-clicked) or a drop-down
//                      list (its second choice taken); each window
//                      opened is read and closed in turn ("No inner <id> in
//                      <class>" when the window has no such control)
//   QVOX_PROBE_ANSWER=Class=answer|Class=answer...  answers windows instead
//                      of closing them, in order: the next window read whose
//                      class is the first entry's gets its answer (a window
//                      left open by it is closed as usual). A QFileDialog's
//                      answer is the file it chooses, a QMessageBox's the
//                      button it clicks (Yes, No, Ok); any other window's is
//                      steps separated by ';': a control id clicks that
//                      control, "id:text" types text into that edit, "ok"
//                      clicks the window's OK button
//   QVOX_PROBE_BUILD=1 once the commands ran, builds on the main window the
//                      dialogs that only outside events open (a rule, value
//                      or port to change, the settings password prompt, a
//                      new version's notice, finding in the console's text)
//                      to read and close them
//   QVOX_PROBE_GRAB_DIR=d  saves a picture of each such window (and of the
//                      login window) as d/<window class>.png, and of a
//                      sheet's further tabs as d/<window class>-<tab>.png
//   QVOX_PROBE_VIEWS=1 reports the server list's and the RCON section's
//                      heights, the splitter area's, how many of the list's
//                      rows fit and how many lines of the console (its page
//                      chosen first), as "Views list <h> rows <n> rcon <h>
//                      area <h> console <n>"
//   QVOX_PROBE_FIT=1   reports for each window read whether it lies in its
//                      screen's free area with the buttons of its button
//                      boxes wholly in sight, as "Fit <class> <w> <h> in
//                      <aw> <ah> buttons <n> outside <m>[ off screen at
//                      <x> <y>]"
//   QVOX_PROBE_HEADS=1 reports for each window read (and the main window)
//                      its lists whose heads are not all whole or not kept
//                      whole (a drag or a font change could cut them), as
//                      "Heads <class> <list class>:<id> cut <title>:<w>/<need>
//                      ..." or "... unkept"
//   QVOX_PROBE_RCON=1  shows each page of the RCON section in turn (once the
//                      commands ran) and reports the controls squeezed below
//                      their least height and outputs showing fewer than
//                      two lines, and the buttons, drop-downs and outputs
//                      that reach past the section's or the screen's sides, as
//                      "RconPage <i> <class> <w> <h> crushed <n>[
//                      <class>:<id>:<height>/<least>...] outside <n>[
//                      <class>:<id>...]"; grabs each page as
//                      <grab dir>/CRconSectionView-<i>.png
//   QVOX_PROBE_PLAYER_COLUMNS=1  reports the player list's shown column
//                      titles as "Player columns: <a>|<b>|..." 
//   QVOX_PROBE_REST=ms first lets the started program settle for 1.5 s,
//                      then watches it at rest for ms and reports
//                      "Rest <wakes> wakes <cpu> us <sorts> sorts <finest> ms"
//                      (wake-ups of the loop, CPU time of the process, sorts
//                      of the server list, the finest timer that fired but
//                      a line edit's blinking caret, and
//                      "by <class>" of the object that armed it) and a line
//                      "Timer <class> <interval>: <count>" per timer (and
//                      per receiver of socket notices, posted calls and
//                      paints); with
//                      QVOX_PROBE_HIDDEN=1 it acts on the hidden window
//   QVOX_PROBE_REFRESH=n first lets the program settle for 1.5 s, then runs
//                      n refresh passes 3 s apart and reports each as
//                      "Refresh <k> <cpu> us <longest> us <over> over 16 ms"
//                      (CPU time of the process from the command to 300 ms
//                      after the pass, the longest stretch of the loop
//                      thread's CPU from the return of a wait to the next
//                      wait (LoopStretch.h), and how many such stretches
//                      passed 16 ms)
//   QVOX_PROBE_CHAT=1  only watches, closing no window (a login runs as the
//                      settings say): once the main window shows it reports
//                      "Watching", then each change of a buddy's chat window
//                      as "Chat <id> added <n> lines <n> bytes <n> shown
//                      <characters> rss <resident kB> heads <buddy> <own>
//                      <program> <stranger> blocks <paragraphs>" (the
//                      entries the history's document shows, by who said
//                      them, and its paragraphs) and "ChatWindow <id> at <x>
//                      <y> title <title> | head <last head>" (grabbed as
//                      <grab dir>/chat-<id>.png), and each growth of
//                      the loop's longest step since as "Step max <wall> us
//                      <cpu> us cpu, <n> over 50 ms" (the steps of more
//                      than 50 ms of CPU so far)
//   QVOX_PROBE_CONSOLE=1  only watches, as QVOX_PROBE_CHAT does: once the
//                      main window shows it shows the RCON section's
//                      console page and reports "Watching", then each change
//                      of the console's text as "Console <lines> lines
//                      <bytes> bytes rss <resident kB> kB", and each growth
//                      of the loop's longest step as "Step max ..."
//   QVOX_PROBE_WAIT=f  before the stores and the action reports "Waiting",
//                      then waits until the file f exists
//   QVOX_PROBE_STORES=change|report  changes each store the program keeps
//                      through its commands, or reports what it shows of
//                      them (StoreProbe.h), before the action
// A login window is read, grabbed and left with "Offline" (with
// QVOX_PROBE_LOGIN=leave it is left alone: a login under way ends it). Once the main
// window shows, the probe reports "PingGraph <mean lightness 0..1>".
// With -TRACEROUTE the window is the trace-route window: the probe reports
// "Trace window: <n> shown" (n counts every visible top-level window) and
// acts on it the same way.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "views/ServerListView.h"

#include <QAbstractEventDispatcher>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "LoopStretch.h"
#include "StoreProbe.h"
#include "WindowTexts.h"
#include "dialogs/ChangePortDlg.h"
#include "dialogs/ChangeRuleDlg.h"
#include "dialogs/NewVersionDlg.h"
#include "dialogs/TraceRouteDlg.h"
#include "dialogs/options/PasswordDlg.h"
#include "master/ChatHistory.h"
#include "ui/text/CrystalTextWnd.h"
#include "ui/text/LogCtrl.h"
#include "ui/text/FindTextDlg.h"
#include "ui/Commands.h"
#include "ui/ControlIds.h"
#include "ui/controls/PingGraphCtrl.h"
#include "ui/controls/SmallControls.h"
#include "ui/list/HeadedColumns.h"
#include "views/MainFrame.h"
#include "views/PlayerListView.h"
#include "views/RconConsoleView.h"
#include "views/RconSectionView.h"
#include "views/SplitterHost.h"
#include "views/buddy/BuddyListChat.h"

namespace {

// A palette of a window, text and base colour, as a user's colour scheme gives.
QPalette SchemePalette(const QColor& window, const QColor& button, const QColor& text, const QColor& base,
                       const QColor& disabled) {
    QPalette palette(button, window);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor foreground = group == QPalette::Disabled ? disabled : text;
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, base.darker(105));
        palette.setColor(group, QPalette::Highlight, QColor(0x26, 0x4F, 0x78));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::WindowText, foreground);
        palette.setColor(group, QPalette::Text, foreground);
        palette.setColor(group, QPalette::ButtonText, foreground);
    }
    return palette;
}

QPalette DarkPalette() {
    return SchemePalette(QColor(0x2D, 0x2D, 0x2D), QColor(0x3C, 0x3C, 0x3C), QColor(0xE8, 0xE8, 0xE8),
                         QColor(0x1E, 0x1E, 0x1E), QColor(0x80, 0x80, 0x80));
}

// Mid-grey window and base, black text: neither white nor black reaches far on it.
QPalette GreyPalette() {
    return SchemePalette(QColor(0x80, 0x80, 0x80), QColor(0x8C, 0x8C, 0x8C), Qt::black, QColor(0x80, 0x80, 0x80),
                         QColor(0x3A, 0x3A, 0x3A));
}

// The texts of the server list's first row; false until it has a name.
bool ReportRow(CMainFrame& frame) {
    auto* view = qobject_cast<CServerListView*>(frame.Splitter()->FindView(views::kServerListView));
    if (!view || !view->isVisible() || view->Rows().RowCount() < 1) return false;
    ServerListRows& rows = view->Rows();
    auto text = [&rows](int id) {
        const auto& columns = rows.Columns().Columns();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].id == id) return rows.GetItemText(0, int(i));
        return std::string();
    };
    const std::string name = text(kColumnName);
    if (name.empty()) return false;
    fprintf(stderr, "Row %s | %s | %s\n", name.c_str(), text(kColumnMap).c_str(), text(kColumnPlayers).c_str());
    return true;
}

void ReportPlayerColumns(CMainFrame& frame) {
    auto* view = qobject_cast<CPlayerListView*>(frame.Splitter()->FindView(views::kPlayerListView));
    QStringList titles;
    if (view)
        for (int section = 0; section < view->model()->columnCount(); ++section)
            if (!view->header()->isSectionHidden(section))
                titles << view->model()->headerData(section, Qt::Horizontal).toString();
    fprintf(stderr, "Player columns: %s\n", titles.join(QLatin1Char('|')).toUtf8().constData());
}

void ReportViews(CMainFrame& frame) {
    auto* list = qobject_cast<CServerListView*>(frame.Splitter()->FindView(views::kServerListView));
    auto* rcon = qobject_cast<CRconSectionView*>(frame.Splitter()->FindView(views::kRconSectionView));
    if (!list || !rcon) return;
    // A command's relayout takes a few turns of the loop (the views, then
    // the bars that give way, then the views again): measure once it ends.
    for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    int lines = 0;
    if (rcon->isVisible())
        for (int i = 0; i < rcon->PageCount(); ++i)
            if (auto* console = qobject_cast<CRconConsoleView*>(rcon->Page(i))) {
                rcon->SetActiveView(i);
                QApplication::processEvents();
                lines = console->Log()->viewport()->height() / std::max(console->Log()->GetLineHeight(), 1);
            }
    const int rowHeight = std::max(list->sizeHintForRow(0), list->fontMetrics().height());
    fprintf(stderr, "Views list %d rows %d rcon %d area %d console %d\n", list->isVisible() ? list->height() : 0,
            list->isVisible() ? list->viewport()->height() / std::max(rowHeight, 1) : 0,
            rcon->isVisible() ? rcon->height() : 0, frame.Splitter()->height(), lines);
}

// Counts the loop's wake-ups and finds the finest timer that fires.
class RestWatch : public QObject {
public:
    RestWatch() {
        qApp->installEventFilter(this);
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] { ++wakes; });
    }
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++fired[std::string(receiver->metaObject()->className()) + " paint"];
        if (event->type() == QEvent::SockAct || event->type() == QEvent::MetaCall)
            ++fired[std::string(receiver->metaObject()->className()) +
                    (event->type() == QEvent::SockAct ? " socket" : " call")];
        if (event->type() != QEvent::Timer) return false;
        const int id = static_cast<QTimerEvent*>(event)->timerId();
        const QObject* owner = receiver->parent() ? receiver->parent() : receiver;
        for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(receiver)) {
            if (timer.timerId != id) continue;
            // The caret of a focused line edit blinks on the platform's own timer.
            const bool caret =
                qobject_cast<const QLineEdit*>(owner) != nullptr && timer.interval == QApplication::cursorFlashTime() / 2;
            ++fired[std::string(owner->metaObject()->className()) + " " + std::to_string(timer.interval) +
                    (caret ? " caret" : "")];
            // A zero timer is a deferred call, not a period.
            if (!caret && timer.interval > 0 && timer.interval < finest) {
                finest = timer.interval;
                armedBy = owner->metaObject()->className();
            }
        }
        return false;
    }
    int wakes = 0;
    int finest = INT_MAX;
    std::string armedBy;
    std::map<std::string, int> fired;  // "<class> <interval>": how often
};

int64_t CpuMicroseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

uint64_t SortCount(CMainFrame& frame) {
    auto* view = qobject_cast<CServerListView*>(frame.Splitter()->FindView(views::kServerListView));
    return view ? view->Rows().SortCount() : 0;
}

// Watches the program at rest for ms, reports, then calls done.
void WatchAtRest(CMainFrame& frame, int ms, std::function<void()> done) {
    QTimer::singleShot(1500, &frame, [&frame, ms, done] {
        auto* watch = new RestWatch;
        const int64_t cpu = CpuMicroseconds();
        const uint64_t sorts = SortCount(frame);
        QTimer::singleShot(ms, &frame, [&frame, watch, cpu, sorts, done] {
            fprintf(stderr, "Rest %d wakes %lld us %llu sorts %d ms by %s\n", watch->wakes,
                    static_cast<long long>(CpuMicroseconds() - cpu),
                    static_cast<unsigned long long>(SortCount(frame) - sorts), watch->finest,
                    watch->armedBy.empty() ? "-" : watch->armedBy.c_str());
            for (const auto& [timer, count] : watch->fired) fprintf(stderr, "Timer %s: %d\n", timer.c_str(), count);
            delete watch;
            done();
        });
    });
}

// Runs passes refresh passes, reports each, then calls done.
void RunRefreshes(CMainFrame& frame, int passes, std::function<void()> done, int pass = 1) {
    QTimer::singleShot(pass == 1 ? 1500 : 3000, &frame, [&frame, passes, done, pass] {
        auto* watch = new probe::LoopStretch;
        const int64_t cpu = CpuMicroseconds();
        QAction* refresh = frame.Router().Action(framecmd::kRefresh);
        frame.Router().Run(framecmd::kRefresh);
        auto* poll = new QTimer(&frame);
        auto* started = new bool(false);
        QObject::connect(poll, &QTimer::timeout, poll, [&frame, passes, done, pass, watch, cpu, refresh, poll, started] {
            frame.Router().UpdateAction(framecmd::kRefresh);
            if (refresh->isChecked()) *started = true;
            if (!*started || refresh->isChecked()) return;
            poll->stop();
            poll->deleteLater();
            delete started;
            // The last answers of the pass.
            QTimer::singleShot(300, &frame, [&frame, passes, done, pass, watch, cpu] {
                fprintf(stderr, "Refresh %d %lld us %lld us %d over 16 ms\n", pass,
                        static_cast<long long>(CpuMicroseconds() - cpu), static_cast<long long>(watch->LongestUs()),
                        watch->Over());
                delete watch;
                if (pass < passes)
                    RunRefreshes(frame, passes, done, pass + 1);
                else
                    done();
            });
        });
        poll->start(50);
    });
}

// The texts file, opened on first use.
void WriteTexts(QWidget* window) {
    static QFile* file = nullptr;
    const QByteArray name = qgetenv("QVOX_PROBE_TEXTS");
    if (name.isEmpty()) return;
    if (!file) {
        file = new QFile(QString::fromLocal8Bit(name));
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    }
    const QString className = QString::fromLatin1(window->metaObject()->className());
    for (const QString& text : probe::ShownTexts(window))
        file->write((className + QLatin1Char('\t') + probe::Escaped(text) + QLatin1Char('\n')).toUtf8());
    file->flush();
}

void GrabInto(QWidget* window, const QString& name) {
    const QByteArray dir = qgetenv("QVOX_PROBE_GRAB_DIR");
    if (!dir.isEmpty()) window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + ".png", "PNG");
}

void ReportFit(QWidget* window) {
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    int buttons = 0, outside = 0;
    for (QDialogButtonBox* box : window->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* button : box->buttons()) {
            if (!button->isVisible()) continue;
            ++buttons;
            const QRect rect(button->mapToGlobal(QPoint(0, 0)), button->size());
            if (!area.contains(rect) || button->visibleRegion().boundingRect() != button->rect()) ++outside;
        }
    fprintf(stderr, "Fit %s %d %d in %d %d buttons %d outside %d%s\n", window->metaObject()->className(), frame.width(),
            frame.height(), area.width(), area.height(), buttons, outside,
            area.contains(frame) ? ""
                                 : QStringLiteral(" off screen at %1 %2").arg(frame.x()).arg(frame.y()).toLatin1().constData());
}

void ReportHeads(QWidget* window) {
    // Qt's own file chooser lists as Qt does.
    if (qobject_cast<QFileDialog*>(window)) return;
    for (QHeaderView* header : window->findChildren<QHeaderView*>()) {
        if (header->orientation() != Qt::Horizontal || header->isHidden() || !header->model()) continue;
        const QWidget* list = header->parentWidget();
        QString cut;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) continue;
            const int need = header->sectionSizeHint(column);
            if (header->sectionSize(column) < need)
                cut += QStringLiteral(" %1:%2/%3")
                           .arg(header->model()->headerData(column, Qt::Horizontal).toString())
                           .arg(header->sectionSize(column))
                           .arg(need);
        }
        const bool kept = header->findChild<CHeadedColumns*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
        if (!cut.isEmpty() || !kept)
            fprintf(stderr, "Heads %s %s:%d%s%s\n", window->metaObject()->className(),
                    list ? list->metaObject()->className() : "-", list ? ControlId(list) : 0,
                    cut.isEmpty() ? "" : (" cut" + cut).toUtf8().constData(), kept ? "" : " unkept");
    }
}

// Reads a window other than the main one (every tab of a sheet) and grabs it.
void Read(QWidget* window) {
    const QString name = QString::fromLatin1(window->metaObject()->className());
    QApplication::processEvents();
    if (qgetenv("QVOX_PROBE_FIT") == "1") ReportFit(window);
    if (qgetenv("QVOX_PROBE_HEADS") == "1") ReportHeads(window);
    if (auto* tabs = window->findChild<QTabWidget*>()) {
        for (int i = tabs->count() - 1; i >= 0; --i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            WriteTexts(window);
            if (i > 0) GrabInto(window, name + QLatin1Char('-') + QString::number(i));
        }
    } else {
        WriteTexts(window);
    }
    GrabInto(window, name);
    fprintf(stderr, "Read %s\n", name.toLatin1().constData());
}

// Closes a read window; the login window is left with "Offline".
void Close(QWidget* window) {
    if (QLatin1String(window->metaObject()->className()) == QLatin1String("CQVOX_Login")) {
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (ControlId(button) == 11474) {
                button->click();
                return;
            }
    }
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

// QVOX_PROBE_ANSWER's entries still to give: class and answer.
std::vector<std::pair<QString, QString>> AnswersToGive() {
    std::vector<std::pair<QString, QString>> answers;
    for (const QString& entry : qEnvironmentVariable("QVOX_PROBE_ANSWER").split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0) answers.emplace_back(entry.left(eq), entry.mid(eq + 1));
    }
    return answers;
}

// Gives window its answer. From the loop: a modal window's own loop keeps the
// probe's timer going.
void Answer(QWidget* window, const QString& answer) {
    QPointer<QWidget> target = window;
    QTimer::singleShot(0, window, [target, answer] {
        if (!target) return;
        fprintf(stderr, "Answer %s %s\n", target->metaObject()->className(), answer.toLocal8Bit().constData());
        if (auto* files = qobject_cast<QFileDialog*>(target)) {
            // Typed, as a user does: selectFile leaves the focused name field alone.
            if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(answer);
            static_cast<QDialog*>(files)->accept();  // public there, QFileDialog's own
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(target)) {
            const QMessageBox::StandardButton button = answer == QLatin1String("Yes") ? QMessageBox::Yes
                                                       : answer == QLatin1String("No") ? QMessageBox::No
                                                                                        : QMessageBox::Ok;
            if (QAbstractButton* b = box->button(button)) b->click();
            return;
        }
        for (const QString& step : answer.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!target) return;
            if (step == QLatin1String("ok")) {
                for (QDialogButtonBox* buttons : target->findChildren<QDialogButtonBox*>())
                    if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->click();
                continue;
            }
            const qsizetype colon = step.indexOf(QLatin1Char(':'));
            const int id = step.left(colon).toInt();
            if (colon > 0) {
                for (QLineEdit* edit : target->findChildren<QLineEdit*>())
                    if (ControlId(edit) == id) edit->setText(step.mid(colon + 1));
                continue;
            }
            for (QAbstractButton* button : target->findChildren<QAbstractButton*>())
                if (ControlId(button) == id) button->click();
        }
    });
}

// The ids QVOX_PROBE_INNER names for windows of className.
QVariantList InnerIds(const char* className) {
    QVariantList ids;
    for (const QByteArray& entry : qgetenv("QVOX_PROBE_INNER").split(';')) {
        const QList<QByteArray> parts = entry.split(':');
        if (parts.size() == 2 && parts[0] == className)
            for (const QByteArray& id : parts[1].split(','))
                if (!id.isEmpty()) ids << id.toInt();
    }
    return ids;
}

// Opens the window that the control id of window opens. From the loop: a
// modal window's own loop keeps the probe's timer going.
void OpenInner(QWidget* window, int id) {
    const QString name = QString::fromLatin1(window->metaObject()->className());
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (ControlId(button) == id) {
            QTimer::singleShot(0, button, [button] { button->click(); });
            return;
        }
    for (QAction* action : window->findChildren<QAction*>())
        if (ControlId(action) == id) {
            QTimer::singleShot(0, action, [action] { action->trigger(); });
            return;
        }
    // A choice another control needs first (the game before its add-ons).
    for (QComboBox* combo : window->findChildren<QComboBox*>())
        if (ControlId(combo) == id && combo->count() > 1) {
            combo->setCurrentIndex(1);
            return;
        }
    for (QTreeWidget* tree : window->findChildren<QTreeWidget*>())
        if (ControlId(tree) == id && tree->topLevelItemCount() > 0) {
            QTimer::singleShot(0, tree, [tree] { emit tree->itemDoubleClicked(tree->topLevelItem(0), 0); });
            return;
        }
    fprintf(stderr, "No inner %d in %s\n", id, name.toLatin1().constData());
}

// Dialogs that only outside events open, built on the main window.
void BuildOutsideDialogs(QWidget* frame) {
    std::vector<std::function<QDialog*()>> builders = {
        [frame] { return new CChangeRuleDlg(frame); },
        [frame] {
            auto* dialog = new CChangeValueDlg(frame);
            dialog->SetTexts("mp_timelimit", "", "mp_timelimit", "20");
            return dialog;
        },
        [frame] { return new CChangePortDlg(frame); },
        [frame] { return new CPasswordDlg(frame); },
        [frame] { return new CNewVersionDlg("v9.9.9", "Beta", nullptr, frame); },
    };
    // Finding in the console's text window. It has no meta-object of its
    // own, so qobject_cast would take any scroll area for it.
    for (QAbstractScrollArea* area : frame->findChildren<QAbstractScrollArea*>())
        if (auto* text = dynamic_cast<CCrystalTextWnd*>(area)) {
            builders.push_back([text] { return new CFindTextDlg(text); });
            break;
        }
    for (const auto& build : builders) {
        QDialog* dialog = build();
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    }
}

// The page's controls that reach past the section's or the screen's sides,
// as "<class>:<id>" texts. (A section too low for its page scrolls it up
// and down.)
QStringList ControlsOutside(QWidget* section, QWidget* page) {
    const QRect screen = section->screen()->availableGeometry();
    const int left = std::max(screen.left(), section->mapToGlobal(QPoint(0, 0)).x());
    const int right = std::min(screen.right(), section->mapToGlobal(QPoint(section->width() - 1, 0)).x());
    QStringList outside;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisible() || qobject_cast<QComboBox*>(w->parentWidget())) continue;
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QComboBox*>(w) && !qobject_cast<QAbstractScrollArea*>(w))
            continue;
        const QRect rect(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (rect.left() < left || rect.right() > right)
            outside << QStringLiteral("%1:%2").arg(QLatin1String(w->metaObject()->className())).arg(ControlId(w));
    }
    return outside;
}

// Each RCON page in turn: the controls squeezed below their least height,
// the outputs that show fewer than two lines of text, and the controls out
// of the section's sight.
void ReportRconPages(CMainFrame& frame) {
    auto* section = qobject_cast<CRconSectionView*>(frame.Splitter()->FindView(views::kRconSectionView));
    if (!section || !section->isVisible()) {
        fprintf(stderr, "No RCON section\n");
        return;
    }
    for (int i = 0; i < section->PageCount(); ++i) {
        section->SetActiveView(i);
        QApplication::processEvents();
        QWidget* page = section->Page(i);
        QStringList crushed;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            int least = 0;
            if (auto* output = qobject_cast<QAbstractScrollArea*>(w)) {
                // A drop-down's list and a list's header are parts of another control.
                if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QHeaderView*>(w)) continue;
                least = 2 * w->fontMetrics().lineSpacing();
                if (output->viewport()->height() < least)
                    crushed << QStringLiteral("%1:%2:%3/%4")
                                   .arg(QLatin1String(w->metaObject()->className()))
                                   .arg(ControlId(w))
                                   .arg(output->viewport()->height())
                                   .arg(least);
                continue;
            }
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w))
                least = w->minimumSizeHint().height();
            // A control made smaller on purpose (a button laid over a view) keeps its size.
            least = std::min(least, w->maximumHeight());
            if (least > 0 && w->height() < least && !qobject_cast<QComboBox*>(w->parentWidget()))
                crushed << QStringLiteral("%1:%2:%3/%4")
                               .arg(QLatin1String(w->metaObject()->className()))
                               .arg(ControlId(w))
                               .arg(w->height())
                               .arg(least);
        }
        const QStringList outside = ControlsOutside(section, page);
        fprintf(stderr, "RconPage %d %s %d %d crushed %lld%s%s outside %lld%s%s\n", i, page->metaObject()->className(),
                section->width(), section->height(), static_cast<long long>(crushed.size()), crushed.isEmpty() ? "" : " ",
                crushed.join(QLatin1Char(' ')).toLatin1().constData(), static_cast<long long>(outside.size()),
                outside.isEmpty() ? "" : " ", outside.join(QLatin1Char(' ')).toLatin1().constData());
        GrabInto(section, QStringLiteral("CRconSectionView-%1").arg(i));
    }
    section->SetActiveView(0);
}

void ReportPingGraph(CMainFrame& frame) {
    auto* graph = frame.findChild<CPingGraphCtrl*>();
    if (!graph || !graph->isVisible()) return;
    const QImage image = graph->grab().toImage();
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += QColor(image.pixel(x, y)).lightnessF();
    fprintf(stderr, "PingGraph %.3f\n", sum / std::max(1, image.width() * image.height()));
}

// The boxes the program's end shows over its window: reported, and closed
// (once the file QVOX_PROBE_END_WAIT names exists).
void ReportEndBoxes() {
    auto* timer = new QTimer(qApp);
    const QString wait = qEnvironmentVariable("QVOX_PROBE_END_WAIT");
    QObject::connect(timer, &QTimer::timeout, timer, [wait] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                if (!box->property("qvoxReported").toBool()) {
                    box->setProperty("qvoxReported", true);
                    fprintf(stderr, "Box %s: %s\n", box->windowTitle().toUtf8().constData(),
                            box->text().toUtf8().constData());
                }
                if (wait.isEmpty() || QFile::exists(wait)) box->done(0);
            }
    });
    timer->start(20);
}

void Act(CMainFrame& frame) {
    if (qgetenv("QVOX_PROBE_PLAYER_COLUMNS") == "1") ReportPlayerColumns(frame);
    if (qgetenv("QVOX_PROBE_RCON") == "1") ReportRconPages(frame);
    if (qgetenv("QVOX_PROBE_VIEWS") == "1") ReportViews(frame);
    if (qgetenv("QVOX_PROBE_HEADS") == "1") ReportHeads(&frame);
    const QRect window = frame.frameGeometry();
    const QRect area = frame.screen()->availableGeometry();
    fprintf(stderr, "Window %d %d %d %d in %d %d %d %d\n", window.x(), window.y(), window.width(), window.height(),
            area.x(), area.y(), area.width(), area.height());
    ReportPingGraph(frame);
    GrabInto(&frame, QStringLiteral("CMainFrame"));
    if (const char* file = getenv("QVOX_PROBE_GRAB")) frame.grab().save(QString::fromLocal8Bit(file), "PNG");
    if (const int rest = qEnvironmentVariableIntValue("QVOX_PROBE_REST"); rest > 0) {
        qputenv("QVOX_PROBE_REST", "0");
        WatchAtRest(frame, rest, [&frame] { Act(frame); });
        return;
    }
    if (const int passes = qEnvironmentVariableIntValue("QVOX_PROBE_REFRESH"); passes > 0) {
        qputenv("QVOX_PROBE_REFRESH", "0");
        RunRefreshes(frame, passes, [&frame] { Act(frame); });
        return;
    }
    if (const QByteArray wait = qgetenv("QVOX_PROBE_WAIT"); !wait.isEmpty()) {
        qputenv("QVOX_PROBE_WAIT", "");
        fprintf(stderr, "Waiting\n");
        auto* poll = new QTimer(&frame);
        QObject::connect(poll, &QTimer::timeout, poll, [&frame, poll, file = QString::fromLocal8Bit(wait)] {
            if (!QFile::exists(file)) return;
            poll->deleteLater();
            Act(frame);
        });
        poll->start(20);
        return;
    }
    if (const QByteArray stores = qgetenv("QVOX_PROBE_STORES"); !stores.isEmpty()) {
        qputenv("QVOX_PROBE_STORES", "");
        probe::RunStores(frame, stores == "change", [&frame] { Act(frame); });
        return;
    }
    const QByteArray action = qgetenv("QVOX_PROBE");
    if (action == "close") {
        ReportEndBoxes();
        frame.windowHandle()->close();
    } else if (action == "hide") {
        frame.hide();
        fprintf(stderr, "Window hidden\n");
    }
}

void ActOnTrace(CTraceRouteDlg& trace) {
    int shown = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets()) shown += widget->isVisible() ? 1 : 0;
    fprintf(stderr, "Trace window: %d shown\n", shown);
    if (const char* file = getenv("QVOX_PROBE_GRAB")) trace.grab().save(QString::fromLocal8Bit(file), "PNG");
    if (qgetenv("QVOX_PROBE") == "close") trace.windowHandle()->close();
}

// The commands of QVOX_PROBE_OPEN still to run.
std::vector<int> CommandsToOpen() {
    std::vector<int> ids;
    for (const QByteArray& id : qgetenv("QVOX_PROBE_OPEN").split(','))
        if (!id.isEmpty()) ids.push_back(id.toInt());
    return ids;
}

// A window the probe reads and closes: dialogs and windows of their own,
// not menus, tips or the main window.
bool IsOtherWindow(QWidget* widget) {
    if (!widget->isVisible() || qobject_cast<CMainFrame*>(widget)) return false;
    if (qgetenv("QVOX_PROBE_LOGIN") == "leave" &&
        QLatin1String(widget->metaObject()->className()) == QLatin1String("CQVOX_Login"))
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Dialog || type == Qt::Window || type == Qt::Sheet;
}

long ResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The loop's longest step since made, reported as "Step max ..." each time
// it grows: the loop thread's CPU time from one wait to the next
// (LoopStretch.h), and how much later than its 10 ms a timer of its own ran
// (wall time); and how many steps took more than 50 ms of CPU. On a busy
// virtual machine a thread's CPU time can take in a pause of the host now
// and then, so one long step alone says less than their count.
class StepWatch : public QObject {
public:
    StepWatch() {
        auto* tick = new QTimer(this);
        tick->setTimerType(Qt::PreciseTimer);
        tick->setInterval(kTickMs);
        connect(tick, &QTimer::timeout, this, [this] {
            const int64_t late = sinceTick_.restart() * 1000 - kTickMs * 1000;
            Note(std::max(wall_, late), stretch_.LongestUs(), stretch_.Over());
        });
        sinceTick_.start();
        tick->start();
    }

private:
    static constexpr int kTickMs = 10;
    void Note(int64_t wall, int64_t cpu, int over) {
        if (wall == wall_ && cpu == cpu_ && over == over_) return;
        wall_ = wall;
        cpu_ = cpu;
        over_ = over;
        fprintf(stderr, "Step max %lld us %lld us cpu, %d over 50 ms\n", static_cast<long long>(wall),
                static_cast<long long>(cpu), over);
    }
    probe::LoopStretch stretch_{50'000};
    int64_t wall_ = 0;
    int64_t cpu_ = 0;
    int over_ = 0;
    QElapsedTimer sinceTick_;
};

// QVOX_PROBE_CHAT: touches no window, so a login runs as the settings say.
// Once the main window shows, reports "Watching", then each change of a
// buddy's chat window and each growth of the longest step. A report reads
// the whole history, so a tick reports a few changed chats only, those
// waiting longest first: the watch must not make the steps it measures.
void WatchChats() {
    constexpr size_t kReportsPerTick = 2;
    auto* timer = new QTimer(qApp);
    auto watching = std::make_shared<bool>(false);
    struct Reported {
        std::pair<uint64_t, int> seen;
        uint64_t tick = 0;  // of the last report
    };
    auto reported = std::make_shared<std::map<uint32_t, Reported>>();
    auto ticks = std::make_shared<uint64_t>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [watching, reported, ticks] {
        if (!*watching) {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (qobject_cast<CMainFrame*>(widget) && widget->isVisible()) {
                    *watching = true;
                    (new StepWatch)->setParent(qApp);
                    fprintf(stderr, "Watching\n");
                }
            return;
        }
        ++*ticks;
        std::vector<std::pair<uint64_t, CBuddyListChat*>> changed;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* chat = qobject_cast<CBuddyListChat*>(widget);
            if (!chat) continue;
            const auto seen = std::make_pair(chat->Chat().Added(), chat->History()->document()->characterCount());
            if (const auto at = reported->find(chat->BuddyId()); at == reported->end() || at->second.seen != seen)
                changed.emplace_back(at == reported->end() ? 0 : at->second.tick, chat);
        }
        std::sort(changed.begin(), changed.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        if (changed.size() > kReportsPerTick) changed.resize(kReportsPerTick);
        for (const auto& [since, chat] : changed) {
            const master::ChatHistory& lines = chat->Chat();
            const int shown = chat->History()->document()->characterCount();
            (*reported)[chat->BuddyId()] = {{lines.Added(), shown}, *ticks};
            int heads[4] = {};
            const std::vector<CBuddyListChat::ShownEntry> entries = chat->ShownEntries();
            for (const CBuddyListChat::ShownEntry& entry : entries) ++heads[int(entry.origin)];
            fprintf(stderr, "Chat %u added %llu lines %zu bytes %zu shown %d rss %ld kB heads %d %d %d %d blocks %d\n",
                    chat->BuddyId(), static_cast<unsigned long long>(lines.Added()), lines.Lines().size(),
                    lines.Bytes(), shown, ResidentKilobytes(), heads[0], heads[1], heads[2], heads[3],
                    chat->History()->document()->blockCount());
            // Where the window is, its title and its last head, without the
            // marks that make a name an island; grabbed before it is said.
            if (const QByteArray dir = qgetenv("QVOX_PROBE_GRAB_DIR"); !dir.isEmpty())
                chat->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/chat-%1.png").arg(chat->BuddyId()),
                                  "PNG");
            const auto plain = [](QString text) {
                return text.remove(QChar(0x2068)).remove(QChar(0x2069)).toUtf8();
            };
            fprintf(stderr, "ChatWindow %u at %d %d title %s | head %s\n", chat->BuddyId(), chat->x(), chat->y(),
                    plain(chat->windowTitle()).constData(),
                    entries.empty() ? "" : plain(entries.back().head).constData());
        }
    });
    timer->start(50);
}

// QVOX_PROBE_CONSOLE: shows the console page of the RCON section once the
// main window shows, then reports each change of its text.
void WatchConsole() {
    auto* timer = new QTimer(qApp);
    auto console = std::make_shared<QPointer<CRconConsoleView>>();
    auto shown = std::make_shared<std::pair<int, size_t>>(-1, 0);
    auto asked = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [console, shown, asked] {
        if (!*console) {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* frame = qobject_cast<CMainFrame*>(widget);
                if (!frame || !frame->isVisible()) continue;
                auto* section = qobject_cast<CRconSectionView*>(frame->Splitter()->FindView(views::kRconSectionView));
                if (!section || !section->isVisible()) {
                    // The command toggles the section: once.
                    if (!*asked) frame->Router().Run(framecmd::kViewRconSection);
                    *asked = true;
                    return;
                }
                for (int i = 0; i < section->PageCount(); ++i)
                    if (auto* page = qobject_cast<CRconConsoleView*>(section->Page(i))) {
                        section->SetActiveView(i);
                        *console = page;
                        (new StepWatch)->setParent(qApp);
                        fprintf(stderr, "Watching\n");
                    }
            }
            return;
        }
        const CCrystalTextWndBuffer& buffer = (*console)->Log()->Buffer();
        const int lines = buffer.GetLineCount();
        // The last line's text tells a change when the count stays.
        const size_t last = lines > 1 ? std::hash<std::string_view>()(buffer.GetLineText(lines - 2)) : 0;
        if (*shown == std::make_pair(lines, last)) return;
        *shown = {lines, last};
        size_t bytes = 0;
        for (int i = 0; i < lines; ++i) bytes += buffer.GetLineText(i).size();
        fprintf(stderr, "Console %d lines %zu bytes rss %ld kB\n", lines, bytes, ResidentKilobytes());
    });
    timer->start(50);
}

// Runs once the application exists; looks for the window from its loop on.
void WatchForTheWindow() {
    // Before any window is made, as a desktop's font is.
    const int points = qEnvironmentVariableIntValue("QVOX_PROBE_POINTS");
    const QString family = qEnvironmentVariable("QVOX_PROBE_FONT");
    if (points > 0 || !family.isEmpty()) {
        QFont font = QGuiApplication::font();
        if (points > 0) font.setPointSize(points);
        if (!family.isEmpty()) font.setFamily(family);
        QGuiApplication::setFont(font);
    }
    QMetaObject::invokeMethod(
        qApp,
        [] {
            if (qgetenv("QVOX_PROBE_PALETTE") == "dark") QApplication::setPalette(DarkPalette());
            if (qgetenv("QVOX_PROBE_PALETTE") == "grey") QApplication::setPalette(GreyPalette());
            if (qgetenv("QVOX_PROBE_CHAT") == "1") {
                WatchChats();
                return;
            }
            if (qgetenv("QVOX_PROBE_CONSOLE") == "1") {
                WatchConsole();
                return;
            }
            auto* timer = new QTimer(qApp);
            const bool waitForRow = qgetenv("QVOX_PROBE_ROW") == "1";
            // Owned by the timer's connection, so it goes with the application.
            struct Steps {
                QElapsedTimer waited;
                std::vector<int> commands = CommandsToOpen();
                bool mainRead = false;
                bool built = qgetenv("QVOX_PROBE_BUILD") != "1";
                std::vector<QPointer<QWidget>> opened;
                std::vector<std::pair<QString, QString>> answers = AnswersToGive();
                // Commands posted whose handler has not returned yet (a
                // window of theirs may still be open, or just closed).
                int running = 0;
            };
            auto steps = std::make_shared<Steps>();
            steps->waited.start();
            QObject::connect(timer, &QTimer::timeout, timer, [timer, waitForRow, steps] {
                CMainFrame* frame = nullptr;
                CTraceRouteDlg* trace = nullptr;
                bool framed = false;
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    auto* f = qobject_cast<CMainFrame*>(widget);
                    framed = framed || f;
                    // In the tray the window stays hidden: QVOX_PROBE_HIDDEN takes it so.
                    if (f && (f->isVisible() || qEnvironmentVariableIntValue("QVOX_PROBE_HIDDEN") != 0)) frame = f;
                    if (auto* t = qobject_cast<CTraceRouteDlg*>(widget); t && t->isVisible()) trace = t;
                }
                // -TRACEROUTE: the trace window is the program's only one.
                if (trace && !framed) {
                    timer->stop();
                    ActOnTrace(*trace);
                    return;
                }
                // Any other window first: read it and close it (the login
                // window before the main one, the opened ones after).
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (IsOtherWindow(widget) && !widget->property("probeRead").toBool()) {
                        widget->setProperty("probeRead", true);
                        widget->setProperty("probeInner", InnerIds(widget->metaObject()->className()));
                        Read(widget);
                        steps->opened.push_back(widget);
                        auto& answers = steps->answers;
                        if (!answers.empty() && answers.front().first == QLatin1String(widget->metaObject()->className())) {
                            Answer(widget, answers.front().second);
                            answers.erase(answers.begin());
                        }
                        return;
                    }
                // The newest window read: the windows it opens, then itself closed.
                auto& opened = steps->opened;
                while (!opened.empty() && (!opened.back() || !opened.back()->isVisible())) opened.pop_back();
                if (!opened.empty()) {
                    QWidget* window = opened.back();
                    QVariantList inner = window->property("probeInner").toList();
                    if (inner.isEmpty()) {
                        opened.pop_back();
                        Close(window);
                    } else {
                        const int id = inner.takeFirst().toInt();
                        window->setProperty("probeInner", inner);
                        OpenInner(window, id);
                    }
                    return;
                }
                if (!frame || steps->running > 0) return;
                if (waitForRow && !ReportRow(*frame)) {
                    if (steps->waited.elapsed() < 30000) return;
                    fprintf(stderr, "No row\n");
                }
                if (!steps->mainRead) {
                    steps->mainRead = true;
                    WriteTexts(frame);
                    return;
                }
                if (!steps->commands.empty()) {
                    const int id = steps->commands.front();
                    steps->commands.erase(steps->commands.begin());
                    fprintf(stderr, "Run %d\n", id);
                    // From the loop: a modal window's own loop keeps this timer going.
                    QPointer<CMainFrame> target = frame;
                    ++steps->running;
                    QTimer::singleShot(0, frame, [target, id, steps] {
                        if (target) target->Router().Run(id);
                        --steps->running;
                    });
                    return;
                }
                if (!steps->built) {
                    steps->built = true;
                    BuildOutsideDialogs(frame);
                    return;
                }
                timer->stop();
                Act(*frame);
            });
            timer->start(20);
        },
        Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchForTheWindow)
