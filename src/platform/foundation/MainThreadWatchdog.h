#pragma once

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace korimado {

// Notices when the main event loop has not turned for a given time and writes, to the log, what
// the loop was serving and the main thread's stack, again each time the wait doubles; when the loop
// turns again it writes how long it stood and how much of that it spent working (the rest it waited for
// a processor or the system). Off unless asked for: KORIMADO_WATCHDOG_MS=<ms>.
// A turn is an event handed out, or the loop going to sleep. Idle waiting is no block.
// One watchdog at a time, made on the main thread once the application object exists.
class MainThreadWatchdog : public QObject {
    Q_OBJECT

public:
    using Sink = std::function<void(const QByteArray&)>;

    // The watchdog the environment asks for, or none.
    static std::unique_ptr<MainThreadWatchdog> fromEnvironment();

    // `sink` receives whole messages, from either thread; without one they go to standard error.
    explicit MainThreadWatchdog(int thresholdMs, Sink sink = {});
    ~MainThreadWatchdog() override;
    MainThreadWatchdog(const MainThreadWatchdog&) = delete;
    MainThreadWatchdog& operator=(const MainThreadWatchdog&) = delete;

    int thresholdMs() const { return thresholdMs_; }
    // The longest stand the loop has ended so far that reached the threshold, in ms (0 when none).
    std::int64_t longestBlockMs() const { return longest_.load(); }

    static inline const char* const prefix = "korimado watchdog: ";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void turn(bool goingIdle, int eventType, const char* receiver);
    void watch();
    void reportStanding(std::int64_t blockedMs);
    QByteArray servingText() const;
    void write(const QByteArray& message);

    const int thresholdMs_;
    Sink sink_;
    std::mutex writing_;

    // Written by the main thread at every turn, read by the watcher.
    std::atomic<std::int64_t> lastTurnNs_{0};
    std::atomic<std::uint64_t> turns_{0};
    std::atomic<bool> idle_{false};
    std::atomic<int> eventType_{0};
    std::atomic<const char*> receiver_{nullptr};
    std::atomic<std::int64_t> longest_{0};
    bool fresh_ = false;  // main thread only: no event served since the last turn
    std::int64_t lastTurnCpuNs_ = 0;  // main thread only: its processor time at the last turn

    std::mutex stopping_;
    std::condition_variable stop_;
    bool stopped_ = false;
    std::thread watcher_;
};

}  // namespace korimado
