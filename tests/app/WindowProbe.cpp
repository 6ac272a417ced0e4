// Linked with qvox's own main() into a program of its own: once the main
// window shows, it reports where the window is, and acts on it as the test
// asks through the environment:
//   QVOX_PROBE=close   closes the window as its close button does
//   QVOX_PROBE=hide    hides it as going to the tray does
//   QVOX_PROBE_GRAB=f  saves a picture of the window to the PNG file f
//   QVOX_PROBE_ROW=1   first waits (up to 30 s) for the server list's first
//                      row to have a name and reports it as
//                      "Row <name> | <map> | <players>"
//   QVOX_PROBE_PALETTE=dark  draws the window in a dark palette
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
//                      per receiver of socket notices and posted calls); with
//                      QVOX_PROBE_HIDDEN=1 it acts on the hidden window
// With -TRACEROUTE the window is the trace-route window: the probe reports
// "Trace window: <n> shown" (n counts every visible top-level window) and
// acts on it the same way.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "views/ServerListView.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QHeaderView>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimerEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "dialogs/TraceRouteDlg.h"
#include "views/MainFrame.h"
#include "views/PlayerListView.h"
#include "views/SplitterHost.h"

namespace {

QPalette DarkPalette() {
    const QColor window(0x2D, 0x2D, 0x2D), text(0xE8, 0xE8, 0xE8), base(0x1E, 0x1E, 0x1E);
    QPalette palette(QColor(0x3C, 0x3C, 0x3C), window);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor foreground = group == QPalette::Disabled ? QColor(0x80, 0x80, 0x80) : text;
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

// Counts the loop's wake-ups and finds the finest timer that fires.
class RestWatch : public QObject {
public:
    RestWatch() {
        qApp->installEventFilter(this);
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] { ++wakes; });
    }
    bool eventFilter(QObject* receiver, QEvent* event) override {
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

void Act(CMainFrame& frame) {
    if (qgetenv("QVOX_PROBE_PLAYER_COLUMNS") == "1") ReportPlayerColumns(frame);
    const QRect window = frame.frameGeometry();
    const QRect area = frame.screen()->availableGeometry();
    fprintf(stderr, "Window %d %d %d %d in %d %d %d %d\n", window.x(), window.y(), window.width(), window.height(),
            area.x(), area.y(), area.width(), area.height());
    if (qgetenv("QVOX_PROBE_PALETTE") == "dark") {
        QApplication::setPalette(DarkPalette());
        QApplication::processEvents();
    }
    if (const char* file = getenv("QVOX_PROBE_GRAB")) frame.grab().save(QString::fromLocal8Bit(file), "PNG");
    if (const int rest = qEnvironmentVariableIntValue("QVOX_PROBE_REST"); rest > 0) {
        qputenv("QVOX_PROBE_REST", "0");
        WatchAtRest(frame, rest, [&frame] { Act(frame); });
        return;
    }
    const QByteArray action = qgetenv("QVOX_PROBE");
    if (action == "close") {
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

// Runs once the application exists; looks for the window from its loop on.
void WatchForTheWindow() {
    QMetaObject::invokeMethod(
        qApp,
        [] {
            auto* timer = new QTimer(qApp);
            const bool waitForRow = qgetenv("QVOX_PROBE_ROW") == "1";
            auto* waited = new QElapsedTimer;
            waited->start();
            QObject::connect(timer, &QTimer::timeout, timer, [timer, waitForRow, waited] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* trace = qobject_cast<CTraceRouteDlg*>(widget); trace && trace->isVisible()) {
                        timer->stop();
                        delete waited;
                        ActOnTrace(*trace);
                        return;
                    }
                    auto* frame = qobject_cast<CMainFrame*>(widget);
                    // In the tray the window stays hidden: QVOX_PROBE_HIDDEN takes it so.
                    if (!frame || (!frame->isVisible() && qEnvironmentVariableIntValue("QVOX_PROBE_HIDDEN") == 0))
                        continue;
                    if (waitForRow && !ReportRow(*frame)) {
                        if (waited->elapsed() < 30000) return;
                        fprintf(stderr, "No row\n");
                    }
                    timer->stop();
                    delete waited;
                    Act(*frame);
                    return;
                }
            });
            timer->start(20);
        },
        Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchForTheWindow)
