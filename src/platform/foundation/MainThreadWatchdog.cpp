/*
 * Watches the main thread's event loop from a second thread and logs every stand longer than the
 * threshold. The constructor must run on the main thread: it installs a signal handler, an
 * application event filter and direct hooks on the dispatcher's sleep and wake. Each of these
 * calls turn, which stamps the time, the processor time and what is being served into atomics. The
 * watcher polls those atomics; when the loop has not turned for long enough, it signals the main
 * thread, whose handler records its own stack into shared globals. A mutex keeps messages from
 * both threads whole.
 */
#include "platform/foundation/MainThreadWatchdog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>

namespace korimado {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The processor time of the calling thread: a stand on a busy machine is mostly time waiting for a
// processor, which this does not count.
std::int64_t threadCpuNs()
{
    timespec now {};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The stack is taken by the main thread itself, in a signal handler the watcher raises there.
constexpr int maximumFrames = 64;
// Handshake: the watcher moves 0 to 1 and sends the signal, the handler fills stackFrames and
// moves 1 to 2, and the watcher copies the frames and moves 2 back to 0.
std::atomic<int> stackState{0};  // 0 free, 1 asked, 2 written
void* stackFrames[maximumFrames];
int stackDepth = 0;
pthread_t watchedThread;
struct sigaction previousAction;
MainThreadWatchdog* current = nullptr;

int stackSignal()
{
    // SIGRTMIN is not a compile-time constant under glibc, hence a function.
    return SIGRTMIN + 6;
}

void takeStack(int)
{
    // Kept because the interrupted code may be reading errno, which backtrace can change.
    const int saved = errno;
    // A signal arriving with no request outstanding records nothing.
    if (stackState.load() == 1) {
        stackDepth = backtrace(stackFrames, maximumFrames);
        stackState.store(2);
    }
    errno = saved;
}

// "module(mangled+0x1f) [0x…]" with the name made readable.
QByteArray readableFrame(const char* symbol)
{
    QByteArray line(symbol);
    const qsizetype open = line.indexOf('(');
    const qsizetype plus = line.indexOf('+', open);
    // A frame with no '(' or an empty name before '+' is returned as is. For "m(_Z1fv+0x1f) [0xa]"
    // the name "_Z1fv" becomes "f()" and the line "f() +0x1f [0xa]  m".
    if (open < 0 || plus <= open + 1) return line;
    const QByteArray mangled = line.mid(open + 1, plus - open - 1);
    int status = 0;
    char* name = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    if (status == 0 && name) {
        line = name + QByteArray(" ") + line.mid(plus) + QByteArray("  ") + line.left(open);
        line.replace(") [", " [");
    }
    std::free(name);
    return line;
}

QByteArray mainThreadStack()
{
    // An answer that came too late for an earlier question is dropped.
    int expected = 2;
    // A 2 left behind by a request that timed out is cleared; a 1 still pending means that earlier
    // signal is unanswered, so no new one is sent.
    stackState.compare_exchange_strong(expected, 0);
    expected = 0;
    if (!stackState.compare_exchange_strong(expected, 1)) return "  (no stack: an earlier request is unanswered)\n";
    if (pthread_kill(watchedThread, stackSignal()) != 0) {
        stackState.store(0);
        return "  (no stack: the main thread cannot be signalled)\n";
    }
    const auto limit = Clock::now() + std::chrono::seconds(1);
    while (stackState.load() != 2 && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (stackState.load() != 2) return "  (no stack: the main thread did not answer)\n";
    void* frames[maximumFrames];
    // The frames are copied before the state returns to 0, because from then on a new request lets
    // the handler write them again.
    const int depth = stackDepth;
    std::copy(stackFrames, stackFrames + depth, frames);
    stackState.store(0);
    QByteArray text;
    char** symbols = backtrace_symbols(frames, depth);
    // The first two frames are the handler and the signal's return path.
    for (int i = std::min(2, depth); i < depth; ++i) {
        text += "  #" + QByteArray::number(i - 2) + ' ';
        // Without symbols the raw address is printed in hex.
        text += symbols ? readableFrame(symbols[i]) : "0x" + QByteArray::number(quintptr(frames[i]), 16);
        text += '\n';
    }
    std::free(symbols);
    return text;
}

}  // namespace

std::unique_ptr<MainThreadWatchdog> MainThreadWatchdog::fromEnvironment()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("KORIMADO_WATCHDOG_MS", &ok);
    // Unset, non-numeric, zero or negative values give no watchdog.
    if (!ok || ms <= 0) return nullptr;
    return std::make_unique<MainThreadWatchdog>(ms);
}

MainThreadWatchdog::MainThreadWatchdog(int thresholdMs, Sink sink)
    : thresholdMs_(std::max(1, thresholdMs)), sink_(std::move(sink))
{
    // Only one watchdog may exist, because the handler and the stack globals are shared.
    Q_ASSERT(!current);
    current = this;
    watchedThread = pthread_self();
    // The first call loads the unwinder, which the signal handler must not do.
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction action {};
    action.sa_handler = takeStack;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted on the main thread resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(stackSignal(), &action, &previousAction);

    lastTurnNs_.store(nowNs());
    lastTurnCpuNs_ = threadCpuNs();
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        // A direct connection runs turn on the main thread at the moment of sleeping or waking,
        // not later from a queue.
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { turn(true, 0, nullptr); },
                Qt::DirectConnection);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { turn(false, 0, nullptr); },
                Qt::DirectConnection);
    }
    write("watching the main thread; a stand of " + QByteArray::number(thresholdMs_) + " ms is reported\n");
    // The watcher starts last, once every value it reads is set.
    watcher_ = std::thread([this] { watch(); });
}

MainThreadWatchdog::~MainThreadWatchdog()
{
    {
        std::lock_guard lock(stopping_);
        stopped_ = true;
    }
    stop_.notify_all();
    // The join comes before the old handler is restored, since the watcher may still be signalling
    // the main thread for a stack.
    watcher_.join();
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    ::sigaction(stackSignal(), &previousAction, nullptr);
    current = nullptr;
}

bool MainThreadWatchdog::eventFilter(QObject* watched, QEvent* event)
{
    // Only the first event after the loop turned: events sent from inside a handler are part of
    // its stand, not a turn of the loop.
    if (idle_.load(std::memory_order_relaxed)) {
        turn(false, int(event->type()), watched->metaObject()->className());
    } else if (fresh_) {
        // The first event since the loop turned without sleeping names what it serves now.
        fresh_ = false;
        eventType_.store(int(event->type()));
        receiver_.store(watched->metaObject()->className());
    }
    return false;
}

void MainThreadWatchdog::turn(bool goingIdle, int eventType, const char* receiver)
{
    const std::int64_t now = nowNs();
    const std::int64_t cpu = threadCpuNs();
    if (!idle_.load(std::memory_order_relaxed)) {
        // Only a stand while not idle counts. With a threshold of 200, a gap from 1.0 s to 1.5 s
        // gives 500, which is logged; 120 ms more processor time reads "500 ms, 120 ms of it
        // working".
        const std::int64_t ms = (now - lastTurnNs_.load(std::memory_order_relaxed)) / 1'000'000;
        if (ms >= thresholdMs_) {
            if (ms > longest_.load()) longest_.store(ms);
            // Capped at the elapsed time, since the two clocks are read separately.
            const std::int64_t working = std::min(ms, (cpu - lastTurnCpuNs_) / 1'000'000);
            write("the main thread turned again after " + QByteArray::number(ms) + " ms, " + QByteArray::number(working)
                  + " ms of it working (" + servingText() + ")\n");
        }
    }
    lastTurnNs_.store(now);
    lastTurnCpuNs_ = cpu;
    if (receiver) {
        eventType_.store(eventType);
        receiver_.store(receiver);
    } else if (!goingIdle) {
        // Waking clears the receiver, so a stand before any event reads "serving the loop itself";
        // going idle keeps it.
        receiver_.store(nullptr);
    }
    idle_.store(goingIdle);
    fresh_ = !receiver;
    turns_.fetch_add(1);
}

QByteArray MainThreadWatchdog::servingText() const
{
    const char* receiver = receiver_.load();
    if (!receiver) return "serving the loop itself";
    const int type = eventType_.load();
    // Types outside the enum, such as user event numbers, have no key and are printed as "event
    // <number>".
    const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return "serving " + (name ? QByteArray(name) : "event " + QByteArray::number(type)) + " to " + receiver;
}

void MainThreadWatchdog::watch()
{
    // A fifth of the threshold within 2 to 50 ms: 100 gives 20 and 1000 gives 50.
    const auto poll = std::chrono::milliseconds(std::clamp(thresholdMs_ / 5, 2, 50));
    std::uint64_t seen = turns_.load();
    // The next report comes when the wait doubles. With a threshold of 200 and a first sighting at
    // 230 ms, next becomes 400; at 900 ms it becomes 1600.
    std::int64_t next = thresholdMs_;
    std::unique_lock lock(stopping_);
    while (!stop_.wait_for(lock, poll, [this] { return stopped_; })) {
        const std::uint64_t turns = turns_.load();
        if (turns != seen) {
            seen = turns;
            next = thresholdMs_;
            continue;
        }
        if (idle_.load()) continue;
        const std::int64_t blocked = (nowNs() - lastTurnNs_.load()) / 1'000'000;
        if (blocked < next) continue;
        // Unlocked while reporting, which can wait up to a second, so the destructor can set
        // stopped_ meanwhile.
        lock.unlock();
        reportStanding(blocked);
        lock.lock();
        while (next <= blocked) next *= 2;
    }
}

void MainThreadWatchdog::reportStanding(std::int64_t blockedMs)
{
    const QByteArray serving = servingText();
    write("the main thread has not turned for " + QByteArray::number(blockedMs) + " ms (" + serving
          + "); its stack:\n" + mainThreadStack());
}

void MainThreadWatchdog::write(const QByteArray& message)
{
    std::lock_guard lock(writing_);
    const QByteArray line = prefix + message;
    if (sink_) {
        sink_(line);
        return;
    }
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

}  // namespace korimado
