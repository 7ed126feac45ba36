/*
 * Exercises DispatchQueue: serial order on one background thread, bounded concurrency, delayed
 * blocks, sync that rethrows and runs inline on its own queue, background thread priority,
 * WorkItem cancellation, and destruction with work still pending. MainQueue is checked as the way
 * results come back to the main thread, in order and after a delay. Gate parks a queue's thread
 * inside a block, so later blocks stay pending while the test cancels them or destroys the queue.
 * Waits on main-queue results use spinUntil and spinFor rather than a plain sleep.
 */
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace korimado;
using test::spinFor;
using test::spinUntil;

namespace {

// Holds a queue's thread until released, so that later blocks stay pending.
class Gate {
public:
    // Setting entered_ before blocking lets waitUntilEntered return once the queue's thread is
    // really inside; after open, every later wait passes at once.
    void wait()
    {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void waitUntilEntered()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

}  // namespace

TEST(DispatchQueue, LabelsStartWithTheApplicationIdentifier)
{
    // A leading dot is optional: both forms give the same label.
    EXPECT_EQ(DispatchQueue::applicationLabel(".search"), "app.korimado.Korimado.search");
    EXPECT_EQ(DispatchQueue::applicationLabel("syntax"), "app.korimado.Korimado.syntax");
    DispatchQueue queue(DispatchQueue::applicationLabel(".statistics"));
    EXPECT_EQ(queue.label(), "app.korimado.Korimado.statistics");
}

TEST(DispatchQueue, SerialQueueRunsInOrderOnOneBackgroundThread)
{
    DispatchQueue queue("serial");
    std::vector<int> order;  // touched only on the queue
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 500; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    // Far enough off that 500 blocks on a loaded machine cannot outlast it.
    queue.after(1000, [&] { order.push_back(1000); });
    queue.async([&] { order.push_back(500); });
    bool onQueue = false;
    // On a serial queue sync waits behind every earlier block, so afterwards all 501 immediate
    // entries are in place and only the delayed one is missing.
    queue.sync([&] { onQueue = queue.isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
    ASSERT_EQ(order.size(), 501u) << "the delayed block is not due yet";
    for (int i = 0; i <= 500; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    // All 500 blocks ran on the same thread, and that thread is not the test's own.
    EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), 500);

    bool ran = false;
    // Polls for up to 5 s (500 × 10 ms), reading order through sync because it is touched only on
    // the queue.
    for (int wait = 0; wait < 500 && !ran; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        queue.sync([&] { ran = order.back() == 1000; });
    }
    EXPECT_TRUE(ran);
}

// A thread waiting for a delayed block while another thread, adding work, finds it due and takes
// it out of the waiting list: the waiting thread must not read the block's deadline from it again.
TEST(DispatchQueue, ADelayedBlockTakenWhileAThreadWaitsForItIsRunOnce)
{
    DispatchQueue queue("delayed");
    // Many short rounds make the race between the waiting thread and a thread that finds the block
    // due likely to happen.
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> delayed{0};
        queue.after(1, [&] { ++delayed; });
        // One block at a time, so the queue's thread keeps going back to waiting for the delayed one.
        while (delayed == 0) queue.sync([] {});
        // One more block after the delayed one has run gives a second run the chance to show
        // itself.
        queue.sync([] {});
        EXPECT_EQ(delayed.load(), 1);
    }
}

TEST(DispatchQueue, SyncPassesExceptionsAndRunsInlineOnItsOwnThread)
{
    DispatchQueue queue("sync");
    // A block that throws in sync has its exception rethrown to the caller; one that throws in
    // async is dropped.
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("no"); }), std::runtime_error);
    queue.async([] { throw std::runtime_error("dropped"); });
    int value = 0;
    queue.sync([&] {
        queue.sync([&] { value = 42; });  // would deadlock if it waited for itself
    });
    EXPECT_EQ(value, 42) << "the queue survives a throwing block";
}

TEST(DispatchQueue, ABackgroundQueueRunsBelowTheCallersPriorityAndSoDoTheThreadsItStarts)
{
    // Nice values are read per thread with gettid, since the queue lowers the priority of its own
    // thread and not of the whole process.
    const auto niceOfThisThread = [] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); };
    const int callers = niceOfThisThread();
    if (callers >= 10) GTEST_SKIP() << "the tests already run at a background priority";
    DispatchQueue background("background", 1, DispatchQueue::Priority::background);
    DispatchQueue normal("normal");
    int queued = 0;
    int started = 0;
    background.sync([&] {
        queued = niceOfThisThread();
        // A thread started from inside a background block inherits that block's lowered priority.
        std::thread([&] { started = niceOfThisThread(); }).join();
    });
    int plain = 0;
    normal.sync([&] { plain = niceOfThisThread(); });
    EXPECT_GT(queued, callers);
    EXPECT_EQ(started, queued);
    EXPECT_EQ(plain, callers);
    // Running a block on the background queue leaves the caller's priority unchanged.
    EXPECT_EQ(niceOfThisThread(), callers);
}

TEST(DispatchQueue, ConcurrentQueueRunsInParallelUpToItsLimit)
{
    DispatchQueue queue(DispatchQueue::applicationLabel(".syntax"), 3);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
    int finished = 0;
    for (int i = 0; i < 9; ++i) {
        queue.async([&] {
            std::unique_lock lock(mutex);
            most = std::max(most, ++running);
            changed.notify_all();
            // Wait (briefly) for company, so that parallel threads overlap.
            changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return running >= 3; });
            --running;
            ++finished;
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return finished == 9; }));
    // most reaching exactly 3 shows both that blocks overlapped and that the limit of 3 held.
    EXPECT_EQ(most, 3);
}

TEST(DispatchQueue, ResultsHopBackToTheMainThread)
{
    ASSERT_TRUE(MainQueue::isMainThread());
    DispatchQueue queue("hop");
    auto token = CancellationToken::make();
    std::vector<int> delivered;
    bool allOnMain = true;
    for (int i = 0; i < 20; ++i) {
        queue.async([&, i] {
            const int result = i * i;
            // Each result is posted to the main queue from the queue's thread; the check below
            // expects them in i order.
            MainQueue::async([&, result] {
                allOnMain = allOnMain && MainQueue::isMainThread();
                delivered.push_back(result);
            });
        });
    }
    ASSERT_TRUE(spinUntil([&] { return delivered.size() == 20; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(delivered[i], i * i) << "main-queue blocks keep their order";
    }

    // A stale result is dropped by the token its job captured.
    bool applied = false;
    queue.async([&, token] {
        token->cancel();  // stands for a newer request cancelling this one
        MainQueue::async([&, token] {
            if (!token->isCancelled()) {
                applied = true;
            }
        });
    });
    // sync ensures the job has posted its main-queue block; spinFor then gives that block time to
    // run.
    queue.sync([] {});
    spinFor(30);  // whatever was posted has run
    EXPECT_FALSE(applied);
}

TEST(DispatchQueue, MainQueueAfterWaitsAlsoWhenPostedFromAnotherThread)
{
    DispatchQueue queue("after");
    QElapsedTimer clock;
    clock.start();
    qint64 ranAt = -1;
    bool onMain = false;
    queue.async([&] {
        MainQueue::after(60, [&] {
            ranAt = clock.elapsed();
            onMain = MainQueue::isMainThread();
        });
    });
    ASSERT_TRUE(spinUntil([&] { return ranAt >= 0; }));
    // The lower bound of 55 tolerates a timer that fires a few milliseconds early.
    EXPECT_GE(ranAt, 55);
    EXPECT_TRUE(onMain);
}

TEST(DispatchQueue, CancelledWorkItemsAreSkipped)
{
    DispatchQueue queue("cancel");
    Gate gate;
    // The gate keeps the thread busy, so skipped, kept and delayed are all still pending when two
    // of them are cancelled.
    queue.async([&] { gate.wait(); });
    std::atomic<int> ran{0};
    auto skipped = WorkItem::make([&] { ran += 100; });
    auto kept = WorkItem::make([&] { ran += 1; });
    auto delayed = WorkItem::make([&] { ran += 1000; });
    queue.async(skipped);
    queue.async(kept);
    queue.after(10, delayed);
    gate.waitUntilEntered();
    skipped->cancel();
    delayed->cancel();
    gate.open();
    // 30 ms is past the 10 ms delay, so the cancelled delayed item would have come due by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    queue.sync([] {});
    // A total of exactly 1 means only kept ran; 100 or 1000 in the sum would mark a cancelled item
    // that ran anyway.
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(skipped->isCancelled());
    EXPECT_FALSE(kept->isCancelled());

    // On the main queue too: a debounce replaces the pending item with a new one.
    int mainRuns = 0;
    auto first = WorkItem::make([&] { mainRuns += 10; });
    MainQueue::after(5, first);
    first->cancel();
    auto second = WorkItem::make([&] { mainRuns += 1; });
    MainQueue::after(5, second);
    ASSERT_TRUE(spinUntil([&] { return mainRuns != 0; }));
    spinFor(30);
    EXPECT_EQ(mainRuns, 1);
}

TEST(DispatchQueue, DestructionDropsPendingWorkAndWaitsForTheRunningBlock)
{
    std::atomic<int> pendingRan{0};
    std::atomic<bool> runningFinished{false};
    // Copies of payload captured by the 100 dropped blocks let a leak sanitizer report any block
    // that is discarded without being freed.
    std::vector<int> payload(1000, 7);
    {
        DispatchQueue queue("destroy");
        Gate gate;
        queue.async([&] {
            gate.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            runningFinished = true;
        });
        for (int i = 0; i < 100; ++i) {
            queue.async([&, copy = payload] { pendingRan += copy.front(); });  // captures are freed (LSan)
        }
        queue.after(1, [&] { pendingRan += 1; });
        // The gate is opened just before the scope ends, so the destructor runs while the first
        // block is still sleeping and must wait for it.
        gate.waitUntilEntered();
        gate.open();
    }
    EXPECT_TRUE(runningFinished);
    EXPECT_EQ(pendingRan.load(), 0);

    // The last owner may release the queue inside one of its own blocks.
    std::atomic<bool> released{false};
    {
        auto queue = std::make_shared<DispatchQueue>("self");
        // The block holds the last reference through keep, so its reset destroys the queue on the
        // queue's own thread.
        auto keep = std::make_shared<std::shared_ptr<DispatchQueue>>(queue);
        queue->async([keep, &released] {
            keep->reset();
            released = true;
        });
        queue.reset();
    }
    for (int i = 0; i < 200 && !released; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(released);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the detached thread leave
}

TEST(DispatchQueue, SyncOnAQueueThatDropsTheBlockFailsInsteadOfHanging)
{
    auto queue = std::make_unique<DispatchQueue>("drop");
    // The waiter calls through a raw pointer because the unique_ptr is reset on another thread.
    DispatchQueue* raw = queue.get();
    Gate gate;
    queue->async([&] { gate.wait(); });
    gate.waitUntilEntered();
    std::atomic<bool> calling{false};
    std::thread waiter([&] {
        calling = true;
        EXPECT_THROW(raw->sync([] {}), std::future_error);
    });
    while (!calling) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the waiter's block is queued
    // The order matters: the gate holds the thread, the waiter's sync block is queued, then
    // destruction starts. When the gate opens, the destructor drops that block and sync must throw
    // future_error instead of blocking forever.
    std::thread destroyer([&] { queue.reset(); });
    // Gives the destroyer time to enter the destructor before the running block is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.open();
    destroyer.join();
    waiter.join();
}
