/*
 * Gives tests a temporary folder, file reading, event-loop waits and a crash at a chosen moment.
 * killedWhileLooping runs a loop in a forked child. It sends SIGKILL a set time after the child
 * closes its end of a pipe, which happens either just before the loop or when the loop calls
 * startKillClock.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <system_error>

namespace korimado::test {

TempDir::TempDir()
{
    // A fresh UUID for each object keeps tests that run side by side out of each other's folders.
    path_ = QDir::tempPath() + "/korimado-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(path_);
}

TempDir::~TempDir()
{
    // By bytes: QDir cannot name entries whose names are not UTF-8, and leaves them behind.
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(path_).toStdString(), ignored);
    // remove_all stops at the first entry it cannot remove; what else can go still goes.
    if (ignored) QDir(path_).removeRecursively();
}

QString TempDir::file(const QString& name) const
{
    return path_ + "/" + name;
}

QString TempDir::write(const QString& name, const QByteArray& bytes) const
{
    const QString full = file(name);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    // An empty path tells the caller the file could not be opened; folders were still created.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    f.write(bytes);
    return full;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QString testConfigHome()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}

QString testDataHome()
{
    return qEnvironmentVariable("XDG_DATA_HOME");
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A condition that already holds returns at once, without entering the loop.
    if (done()) return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Only this timer ends the loop, so a condition that turns true is noticed within about 5
        // ms, and a timeout of zero or less still runs one tick.
        if (done() || clock.elapsed() >= timeoutMs) loop.quit();
    });
    poll.start(5);
    loop.exec();
    // Judged once more after quitting, so a condition met as time runs out still counts as met.
    return done();
}

void spinFor(int ms)
{
    // A condition that never holds runs the loop for the whole timeout; the false result is of no
    // use here.
    spinUntil([] { return false; }, ms);
}

namespace {
// In a child of killedWhileLooping, the write end of its pipe until the clock starts; -1 in every
// other process, where startKillClock does nothing.
int killClock = -1;
}

void startKillClock()
{
    if (killClock >= 0) ::close(killClock);
    killClock = -1;
}

bool killedWhileLooping(std::chrono::steady_clock::duration duration, const std::function<void()>& loop,
                        bool clockFromLoop)
{
    int ready[2];
    if (::pipe(ready) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The pipe's last writer goes: the parent's clock starts.
        ::close(ready[0]);
        killClock = ready[1];
        if (clockFromLoop) startKillClock();
        loop();
        ::_exit(0);
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    // Returns once the pipe's write end closes, whether through startKillClock, the child's exit
    // or its death, or after 10 s; a signal that interrupts poll is waited out again.
    while (::poll(&wait, 1, 10000) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    std::this_thread::sleep_for(duration);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // True when a signal ended the child; a child that exited on its own before the kill gives
    // false.
    return WIFSIGNALED(status);
}

}  // namespace korimado::test
