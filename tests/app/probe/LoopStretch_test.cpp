// The window probe's measure of the loop's stretches between two waits, on
// Qt's glib dispatcher and on its plain one: a handler's CPU time counts
// whether it runs for a timer (after the wait) or for a posted call.
#include "LoopStretch.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>
#include <time.h>

#include <string>

namespace {

int64_t ThreadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void Burn(int64_t us) {
    for (const int64_t from = ThreadCpuUs(); ThreadCpuUs() - from < us;) {
    }
}

// A thread whose loop runs one handler of ms CPU milliseconds, either for a
// timer or for a posted call, among a few empty timer handlers.
class Loop : public QThread {
public:
    Loop(bool posted, int ms) : posted_(posted), ms_(ms) {}
    void run() override {
        dispatcher = QAbstractEventDispatcher::instance()->metaObject()->className();
        probe::LoopStretch stretch;
        QObject context;
        QTimer ticks;
        ticks.start(5);
        // The loop ends a while after the handler ran, not at a set time: on a
        // loaded machine the end could otherwise come before a posted call.
        const auto handler = [&] {
            Burn(ms_ * 1000);
            QTimer::singleShot(50, &context, [this] { quit(); });
        };
        QTimer::singleShot(20, &context, [&] {
            if (!posted_) return handler();
            QMetaObject::invokeMethod(&context, handler, Qt::QueuedConnection);
        });
        exec();
        longestUs = stretch.LongestUs();
        over = stretch.Over();
    }
    std::string dispatcher;
    int64_t longestUs = -1;
    int over = -1;

private:
    bool posted_;
    int ms_;
};

TEST(LoopStretch, SeesAHandlerOnBothDispatchers) {
    for (const bool plain : {false, true}) {
        for (const bool posted : {false, true}) {
            for (const int ms : {0, 30}) {
                SCOPED_TRACE(std::string(plain ? "plain" : "glib") + (posted ? " posted call " : " timer ") +
                             std::to_string(ms) + " ms");
                // A thread's dispatcher is chosen as it starts.
                if (plain) qputenv("QT_NO_THREADED_GLIB", "1");
                Loop loop(posted, ms);
                loop.start();
                loop.wait();
                qunsetenv("QT_NO_THREADED_GLIB");
                if (!plain && loop.dispatcher != "QEventDispatcherGlib") GTEST_SKIP() << "Qt without glib";
                EXPECT_EQ(loop.dispatcher, plain ? "QEventDispatcherUNIX" : "QEventDispatcherGlib");
                if (ms > 0) {
                    EXPECT_GE(loop.longestUs, ms * 1000);
                    EXPECT_EQ(loop.over, 1);
                } else {
                    // Nothing that adds up the loop's work across its waits.
                    EXPECT_LT(loop.longestUs, 16000);
                    EXPECT_EQ(loop.over, 0);
                }
            }
        }
    }
}

}  // namespace
