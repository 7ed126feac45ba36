// Many windows open at once, offscreen, through the application delegate as a user's files are
// opened. Figures:
//   open_small_ms, open_large_ms   opening that many small files, each in its window, until the
//                                  last window is key (small_windows and large_windows say how many)
//   open_ratio                     their ratio: linear growth is large_windows / small_windows
//   switch_windows                 how many windows are open for the switches below
//   switch_median_ms, switch_max_ms  making an older window key and back, each switch until the
//                                  main thread is idle again
//   switch_longest_event_ms        the longest single event the main thread handled over the switches
// Each size runs in a child process with a home of its own, so that no session is restored.
//   windows_bench [--child open|switch COUNT]
#include "BenchSupport.h"
#include "MeteredApplication.h"

#include "app/ApplicationDelegate.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "platform/ui/WindowTracker.h"
#include "window/EditorWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace korimado;
using namespace korimado::bench;

namespace {

constexpr int Switches = 20;

QStringList writeFiles(const QTemporaryDir& folder, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = folder.filePath(QStringLiteral("file-%1.txt").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(QStringLiteral("ファイル %1\nline two\n").arg(i).toUtf8());
        paths.append(path);
    }
    return paths;
}

// Opens count files and returns once each has its window and the main thread has nothing left.
bool openAll(ApplicationDelegate& delegate, const QStringList& paths)
{
    delegate.openFiles(paths);
    for (int spins = 0; EditorWindowController::allControllers().size() < static_cast<size_t>(paths.size()); ++spins) {
        if (spins > 10'000'000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();
    return true;
}

int runChild(int argc, char** argv, const QString& what, int count)
{
    MeteredApplication app(argc, argv);
    ScriptedAlertPresenter alerts;
    AlertPresenter::setShared(&alerts);
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/korimado-windows-bench-XXXXXX"));
    const QStringList paths = writeFiles(folder, count);
    if (paths.isEmpty()) return 1;

    ApplicationDelegate delegate({QCoreApplication::applicationFilePath()});
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    QCoreApplication::processEvents();

    const Stopwatch opening;
    if (!openAll(delegate, paths)) return 1;
    const double openMs = opening.ms();
    if (what == QLatin1String("open")) {
        std::printf("open_ms: %.1f\n", openMs);
        return 0;
    }

    const std::vector<EditorWindowController*> windows = EditorWindowController::allControllers();
    WindowTracker& tracker = WindowTracker::shared();
    std::vector<double> samples;
    app.takeLongest();
    for (int i = 0; i < Switches; ++i) {
        // An old window and the newest in turn: the old one has missed every change since.
        QWidget* target = windows[static_cast<size_t>(i % 2 ? windows.size() - 1 : (i / 2) % windows.size())]->window();
        const Stopwatch clock;
        tracker.makeKeyAndOrderFront(target);
        QCoreApplication::processEvents();
        samples.push_back(clock.ms());
        if (tracker.keyWindow() != target) return 1;
    }
    std::printf("switch_median_ms: %.2f\nswitch_max_ms: %.2f\nswitch_longest_event_ms: %.2f\n", percentile(samples, 50),
                percentile(samples, 100), app.takeLongest());
    return 0;
}

// Runs a child and reads its "name: value" lines.
bool runCase(const QString& what, int count, std::vector<std::pair<QString, double>>& figures)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/korimado-windows-home-XXXXXX"));
    if (!home.isValid()) return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
        const QString folder = home.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QString::fromLatin1(name), folder);
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox --disable-gpu"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), what, QString::number(count)});
    const bool finished = child.waitForFinished(30 * 60 * 1000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) figures.emplace_back(QString::fromUtf8(line.left(colon)), line.mid(colon + 1).trimmed().toDouble());
    }
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

double figure(const std::vector<std::pair<QString, double>>& figures, const char* name)
{
    for (const auto& [key, value] : figures)
        if (key == QLatin1String(name)) return value;
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    owns({"open_small_ms", "open_large_ms", "open_ratio", "switch_median_ms", "switch_max_ms",
          "switch_longest_event_ms"});
    const int small = shortRun() ? 4 : 15;
    const int large = shortRun() ? 16 : 60;
    const int switching = shortRun() ? 24 : 200;
    report("load_average", loadAverage());
    report("small_windows", small);
    report("large_windows", large);
    report("switch_windows", switching);

    std::vector<std::pair<QString, double>> smallFigures, largeFigures, switchFigures;
    if (!runCase(QStringLiteral("open"), small, smallFigures)) lost("open_small_ms", "the child failed");
    if (!runCase(QStringLiteral("open"), large, largeFigures)) lost("open_large_ms", "the child failed");
    const double smallMs = figure(smallFigures, "open_ms");
    const double largeMs = figure(largeFigures, "open_ms");
    if (smallMs > 0 && largeMs > 0) {
        report("open_small_ms", smallMs);
        report("open_large_ms", largeMs);
        report("open_ratio", largeMs / smallMs);
    }
    if (!runCase(QStringLiteral("switch"), switching, switchFigures)) lost("switch_median_ms", "the child failed");
    for (const char* name : {"switch_median_ms", "switch_max_ms", "switch_longest_event_ms"})
        if (const double value = figure(switchFigures, name); value >= 0) report(name, value);
    report("load_average_after", loadAverage());
    return finish();
}
