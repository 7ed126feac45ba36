#include "platform/foundation/MainThreadWatchdog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <ctime>
#include <mutex>
#include <thread>

using namespace korimado;

namespace {

constexpr int threshold = 100;

class Log {
public:
    MainThreadWatchdog::Sink sink()
    {
        return [this](const QByteArray& message) {
            std::lock_guard lock(mutex_);
            text_ += message;
        };
    }
    QByteArray text()
    {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // The stands the loop ended, in ms, as the log gives them.
    QList<int> stands()
    {
        QList<int> found;
        static const QRegularExpression turned("turned again after (\\d+) ms");
        for (auto m = turned.globalMatch(QString::fromUtf8(text())); m.hasNext();) found.append(m.next().captured(1).toInt());
        return found;
    }

private:
    std::mutex mutex_;
    QByteArray text_;
};

// Runs the main loop until `body`, posted to it, has run and the loop has slept once more.
void runInLoop(const std::function<void()>& body)
{
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        body();
        QTimer::singleShot(threshold / 2, &loop, &QEventLoop::quit);
    });
    loop.exec();
}

}  // namespace

TEST(MainThreadWatchdog, ReportsAStandingLoopWithItsStackButNotAnIdleOne)
{
    Log log;
    {
        MainThreadWatchdog watchdog(threshold, log.sink());
        // Asleep in the loop for several thresholds: no stand.
        QEventLoop idle;
        QTimer::singleShot(3 * threshold, &idle, &QEventLoop::quit);
        idle.exec();
        EXPECT_TRUE(log.stands().isEmpty()) << log.text().constData();
        EXPECT_FALSE(log.text().contains("has not turned")) << log.text().constData();

        runInLoop([] { std::this_thread::sleep_for(std::chrono::milliseconds(4 * threshold)); });
        const QList<int> stands = log.stands();
        ASSERT_EQ(stands.size(), 1) << log.text().constData();
        EXPECT_GE(stands[0], 4 * threshold);
        EXPECT_EQ(watchdog.longestBlockMs(), stands[0]);
        const QByteArray text = log.text();
        EXPECT_TRUE(text.contains("has not turned for")) << text.constData();
        EXPECT_TRUE(text.contains("(serving Timer to QSingleShotTimer)") || text.contains("(serving MetaCall"))
            << text.constData();
        // A stack of the main thread, several frames deep.
        EXPECT_GE(text.count("\n  #"), 3) << text.constData();
    }
    EXPECT_TRUE(log.text().startsWith(MainThreadWatchdog::prefix));
}

TEST(MainThreadWatchdog, EventsSentFromInsideAHandlerAreNoTurnOfTheLoop)
{
    Log log;
    MainThreadWatchdog watchdog(threshold, log.sink());
    QObject target;
    // What a handler that builds thousands of widgets does: it sends events all along.
    runInLoop([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * threshold);
        while (std::chrono::steady_clock::now() < end) {
            QEvent event(QEvent::User);
            QCoreApplication::sendEvent(&target, &event);
        }
    });
    const QList<int> stands = log.stands();
    ASSERT_EQ(stands.size(), 1) << log.text().constData();
    EXPECT_GE(stands[0], 3 * threshold);
}

TEST(MainThreadWatchdog, ALoopRunFromAHandlerTurnsWhileItWaits)
{
    Log log;
    MainThreadWatchdog watchdog(threshold, log.sink());
    // A modal question waits in a loop of its own: the program is not standing.
    runInLoop([] {
        QEventLoop inner;
        QTimer::singleShot(4 * threshold, &inner, &QEventLoop::quit);
        inner.exec();
    });
    EXPECT_TRUE(log.stands().isEmpty()) << log.text().constData();
    EXPECT_FALSE(log.text().contains("has not turned")) << log.text().constData();
}

// A stand says how much of it the main thread worked: a sleep (or a wait for a processor on a busy
// machine) is not work, a loop that burns processor time is.
TEST(MainThreadWatchdog, AStandSaysHowMuchOfItTheThreadWorked)
{
    Log log;
    MainThreadWatchdog watchdog(threshold, log.sink());
    static const QRegularExpression working("turned again after (\\d+) ms, (\\d+) ms of it working");
    const auto workingOfLastStand = [&] {
        int last = -1;
        for (auto m = working.globalMatch(QString::fromUtf8(log.text())); m.hasNext();) last = m.next().captured(2).toInt();
        return last;
    };
    runInLoop([] { std::this_thread::sleep_for(std::chrono::milliseconds(3 * threshold)); });
    const int asleep = workingOfLastStand();
    ASSERT_GE(asleep, 0) << log.text().constData();
    EXPECT_LT(asleep, threshold / 2) << log.text().constData();

    runInLoop([] {
        timespec start {}, now {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        do {
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000 < 3 * threshold);
    });
    EXPECT_GE(workingOfLastStand(), 3 * threshold) << log.text().constData();
}

TEST(MainThreadWatchdog, TheEnvironmentSwitchesItOn)
{
    qunsetenv("KORIMADO_WATCHDOG_MS");
    EXPECT_FALSE(MainThreadWatchdog::fromEnvironment());
    qputenv("KORIMADO_WATCHDOG_MS", "soon");
    EXPECT_FALSE(MainThreadWatchdog::fromEnvironment());
    qputenv("KORIMADO_WATCHDOG_MS", "250");
    const auto watchdog = MainThreadWatchdog::fromEnvironment();
    qunsetenv("KORIMADO_WATCHDOG_MS");
    ASSERT_TRUE(watchdog);
    EXPECT_EQ(watchdog->thresholdMs(), 250);
}
