// The settings window's archive import and export of 10,000 files of 1 KiB, through its own
// commands, beside cp -a of the same folder followed by sync; each with the processor time it took
// (ours: the whole process's; the copy's: its own), the longest stall of the main thread and the
// longest single event it handled meanwhile. Median of 5.
#include "BenchSupport.h"
#include "MeteredApplication.h"
#include "StallMeter.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "platform/ui/ScriptedFilePanels.h"
#include "preferences/SettingsWindowController.h"
#include "preferences/archive/SettingsArchiveStore.h"
#include "theme/EditorThemeStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <utility>

#include <sys/resource.h>

using namespace korimado;
using namespace korimado::bench;

namespace {

void waitFor(const SettingsWindowController& controller)
{
    QElapsedTimer limit;
    limit.start();
    // Sleeping between events, as the window does: a loop that polls would take a processor from
    // the archive's background threads and count as its work.
    QTimer wake;
    // The 20 ms timer wakes WaitForMoreEvents often enough to re-check isArchiveJobRunning and the
    // five-minute limit. Without it, the wait would not end until some other event arrived.
    wake.start(20);
    // Past 300,000 ms the wait gives up and returns without a sign, so that round's figures then
    // show the bound and not a failure.
    while (controller.isArchiveJobRunning() && limit.elapsed() < 300'000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// The body is placed straight before the closing dict tag, so it must be tab-indented key and
// value lines that end in a newline.
QByteArray plist(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
}

// 10,000 files of 1 KiB in 100 folders beside the two lists.
void makeArchive(const QString& path)
{
    // The two lists go at the top of the folder: Info.plist with a date and a version, and
    // Defaults.plist with one tab width.
    QDir().mkpath(path);
    QFile info(path + QStringLiteral("/Info.plist"));
    info.open(QIODevice::WriteOnly);
    info.write(plist("\t<key>date</key>\n\t<date>2024-05-06T07:08:09Z</date>\n\t<key>version</key>\n\t<string>7.1.2</string>\n"));
    QFile defaults(path + QStringLiteral("/Defaults.plist"));
    defaults.open(QIODevice::WriteOnly);
    defaults.write(plist("\t<key>tabWidth</key>\n\t<integer>4</integer>\n"));
    // Every file gets the same 1024 bytes, so the tree holds 100 × 100 × 1 KiB = 10,000 KiB of
    // payload.
    const QByteArray bytes(1024, 'x');
    for (int folder = 0; folder < 100; ++folder) {
        // Folders are named 0 to 99 under Notes, and the files in each are named 0.txt to 99.txt.
        const QString dir = path + QStringLiteral("/Notes/%1").arg(folder);
        QDir().mkpath(dir);
        for (int i = 0; i < 100; ++i) {
            QFile file(dir + QStringLiteral("/%1.txt").arg(i));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
        }
    }
}

// Holds one sample per round of wall time, processor time, longest main-thread stall and longest
// single event; print takes medians of the first two and maxima of the last two.
struct Figures {
    std::vector<double> ms;
    std::vector<double> cpuMs;
    std::vector<double> stalls;
    std::vector<double> events;
};

// Processor milliseconds of this process's threads, or of its waited-for children.
double cpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    // Seconds and microseconds are summed apart, so no carry is needed. For example, user 1 s
    // 500,000 µs and system 0 s 250,000 µs give 1000 + 750 = 1750 ms.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The copy runs in a child process outside the event loop, so only its wall time and its own
// processor time are kept.
struct Peer {
    std::vector<double> ms;
    std::vector<double> cpuMs;
};

void print(const char* name, const Figures& ours, const Peer& peer)
{
    const double median = percentile(ours.ms, 50);
    const double peerMedian = percentile(peer.ms, 50);
    // Names are built from the prefix, e.g. "import_10000_files_ms". The temporary UTF-8 buffer
    // lives until report returns.
    report(QStringLiteral("%1_10000_files_ms").arg(QLatin1String(name)).toUtf8().constData(), median);
    report(QStringLiteral("%1_10000_files_min_ms").arg(QLatin1String(name)).toUtf8().constData(),
           *std::min_element(ours.ms.begin(), ours.ms.end()));
    report(QStringLiteral("%1_10000_files_max_ms").arg(QLatin1String(name)).toUtf8().constData(),
           *std::max_element(ours.ms.begin(), ours.ms.end()));
    // The peer samples are shared by import and export, so both ratios divide by the same copy
    // times.
    report(QStringLiteral("%1_peer_cp_a_sync_ms").arg(QLatin1String(name)).toUtf8().constData(), peerMedian);
    report(QStringLiteral("%1_ratio_to_peer").arg(QLatin1String(name)).toUtf8().constData(),
           peerMedian > 0 ? median / peerMedian : 0);
    report(QStringLiteral("%1_cpu_ms").arg(QLatin1String(name)).toUtf8().constData(), percentile(ours.cpuMs, 50));
    report(QStringLiteral("%1_cpu_ratio_to_peer").arg(QLatin1String(name)).toUtf8().constData(),
           percentile(ours.cpuMs, 50) / std::max(1.0, percentile(peer.cpuMs, 50)));
    report(QStringLiteral("%1_peer_cp_a_sync_cpu_ms").arg(QLatin1String(name)).toUtf8().constData(), percentile(peer.cpuMs, 50));
    // Stalls and events report the worst of the five rounds rather than the median.
    report(QStringLiteral("%1_main_thread_max_block_ms").arg(QLatin1String(name)).toUtf8().constData(),
           *std::max_element(ours.stalls.begin(), ours.stalls.end()));
    report(QStringLiteral("%1_longest_event_ms").arg(QLatin1String(name)).toUtf8().constData(),
           *std::max_element(ours.events.begin(), ours.events.end()));
}

}  // namespace

int main(int argc, char** argv)
{
    // Set unconditionally, so the run needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir temporary;
    // The user's own folders stay untouched.
    qputenv("XDG_DATA_HOME", QFile::encodeName(temporary.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temporary.filePath(QStringLiteral("config"))));
    // Built after the XDG variables are set, so every path the application derives from them falls
    // inside the temporary folder.
    MeteredApplication app(argc, argv);
    const QString source = temporary.filePath(QStringLiteral("In.cotsettings"));
    // The source tree is built once, and every round imports the same files.
    makeArchive(source);

    ScriptedFilePanels panels;
    ScriptedAlertPresenter alerts;
    // The scripted panels and alerts are installed before the controller is used, so its commands
    // take queued answers instead of showing dialogs.
    FilePanels::setShared(&panels);
    AlertPresenter::setShared(&alerts);
    UserDefaults defaults;
    EditorThemeStore themes(std::nullopt, temporary.filePath(QStringLiteral("Themes")));
    SettingsWindowController controller(defaults, themes,
                                        SettingsArchiveStore(temporary.filePath(QStringLiteral("Base/ImportedBase.cotsettings"))));
    // The Base folder is created after the controller is built but before the first import.
    QDir().mkpath(temporary.filePath(QStringLiteral("Base")));
    StallMeter stalls;

    Figures imports;
    Figures exports;
    Peer peer;
    const QString exported = temporary.filePath(QStringLiteral("Out.cotsettings"));
    const QString copy = temporary.filePath(QStringLiteral("copy"));
    // Each round runs the import, then the export, then the copy, in that order.
    for (int round = 0; round < 5; ++round) {
        // Each answer is queued just before the command that consumes it.
        panels.enqueueOpen({true, {source}, -1});
        // The value is discarded here, before the clocks start, so the event figure taken after
        // the wait covers this command's span.
        app.takeLongest();
        stalls.start();
        Stopwatch importClock;
        // RUSAGE_SELF counts every thread of the process, so the archive's background threads and
        // the event loop are all included.
        double cpuBefore = cpuMs(RUSAGE_SELF);
        controller.importSettings(nullptr);
        waitFor(controller);
        imports.ms.push_back(importClock.ms());
        imports.cpuMs.push_back(cpuMs(RUSAGE_SELF) - cpuBefore);
        imports.stalls.push_back(stalls.stop());
        imports.events.push_back(app.takeLongest());

        panels.enqueueSave({true, exported, 0});
        stalls.start();
        Stopwatch exportClock;
        cpuBefore = cpuMs(RUSAGE_SELF);
        controller.exportSettings(nullptr);
        waitFor(controller);
        exports.ms.push_back(exportClock.ms());
        exports.cpuMs.push_back(cpuMs(RUSAGE_SELF) - cpuBefore);
        exports.stalls.push_back(stalls.stop());
        exports.events.push_back(app.takeLongest());

        // The previous copy is removed first, because cp -a into an existing folder would place
        // the source inside it instead of replacing it.
        QDir(copy).removeRecursively();
        Stopwatch peerClock;
        // RUSAGE_CHILDREN counts only children that have been waited for. QProcess::execute waits,
        // so the difference covers sh, cp and sync.
        const double childrenBefore = cpuMs(RUSAGE_CHILDREN);
        // With sh -c, the source and copy paths arrive as $0 and $1, quoted so spaces do not split
        // them. The sync puts flushing the data to disk inside the peer's time.
        QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cp -a \"$0\" \"$1\" && sync"), source, copy});
        peer.ms.push_back(peerClock.ms());
        peer.cpuMs.push_back(cpuMs(RUSAGE_CHILDREN) - childrenBefore);
    }
    // Only the last alert is checked. No alert at all passes; any other last message ends the run
    // with status 1 before any figure is printed.
    if (!alerts.shown().isEmpty() && alerts.shown().last().messageText != QStringLiteral("設定アーカイブを読み込みました")) {
        std::fprintf(stderr, "archive_transfer_bench: %s\n", qPrintable(alerts.shown().last().messageText));
        return 1;
    }
    print("import", imports, peer);
    print("export", exports, peer);
    report("load_average_1m", loadAverage());
    // The shared pointers are cleared while the scripted objects they point to still exist.
    FilePanels::setShared(nullptr);
    AlertPresenter::setShared(nullptr);
    return finish();
}
