// The text commands on a 1,000,000-line text with every line selected: each figure covers the
// transform, the one multi-range replace and its undo registration, as the menu runs it. For
// scale, the same text sorted by the system's sort(1) with LC_ALL=C.
//
// Sort on a million real lines (manual pages, headers, documents: RealText.h) and on a million
// mixed ones (names with numbers of any width, either case, Japanese beside Latin), each as
//   sort_engine_<text>_ms    the transform alone, from the text to the sorted text
//   sort_command_<text>_ms   the menu command: transform, one replace and its undo step
// beside sort_c_<text>_ms (LC_ALL=C sort) and sort_v_<text>_ms (sort -V), which read the file and
// write to /dev/null, with the ratios to both (median of three runs).
#include "BenchSupport.h"
#include "MixedLines.h"
#include "RealText.h"
#include "StallMeter.h"

#include "commands/EditingTransforms.h"

#include "commands/TextCommandRunner.h"
#include "commands/TextCommands.h"
#include "document/KoriDocument.h"
#include "editor/EditorTextView.h"
#include "platform/documents/DocumentController.h"
#include "platform/foundation/MainThreadWatchdog.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/MenuModel.h"
#include "window/EditorWindowController.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

using namespace korimado;
using namespace korimado::bench;

namespace {

constexpr int Lines = 1'000'000;

// About 40 bytes of UTF-8 a line: a sort key, Japanese, half-width kana, full-width letters.
QString benchText()
{
    QRandomGenerator random(20240601);
    QString text;
    const int lines = static_cast<int>(scaled(Lines));
    text.reserve(lines * 28);
    for (int i = 0; i < lines; ++i) {
        const quint32 key = random.bounded(600'000u);  // some lines repeat
        text += QString::number(key).rightJustified(8, u'0');
        text += QStringLiteral(" 日本 ｶﾅ ＡＢ item");
        text += QString::number(i % 1000);
        text += u'\n';
    }
    return text;
}

double median(std::vector<double> samples)
{
    return percentile(std::move(samples), 50);
}

// The system's sort on the file, or a negative time when it failed.
double systemSortMs(const QString& path, const QStringList& options, bool cLocale)
{
    QProcess sort;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (cLocale) environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    sort.setProcessEnvironment(environment);
    Stopwatch watch;
    sort.start(QStringLiteral("sort"), options + QStringList{path, QStringLiteral("-o"), QStringLiteral("/dev/null")});
    if (!sort.waitForFinished(300'000) || sort.exitCode() != 0) return -1;
    return watch.ms();
}

void finishCommand(const TextCommands& commands);

void sortFigures(const char* label, const QString& text, const QString& folder)
{
    const std::string name(label);
    const auto figure = [&](const char* what) { return "sort_" + std::string(what) + "_" + name + "_ms"; };
    std::vector<double> engine, command, cSort, vSort;
    QString sorted;
    for (int run = 0; run < repeats(3); ++run) {
        Stopwatch watch;
        sorted = EditingTransforms::sortLines(text, true, std::nullopt);
        engine.push_back(watch.ms());
    }
    if (sorted.size() != text.size() || sorted == text) lost(figure("engine").c_str(), "the sort did not reorder the lines");

    KoriDocument document;
    document.storage().setString(text);
    EditorTextView editor(document.sharedStorage());
    editor.setUndoManager(document.undoManager());
    TextCommands commands(&editor, document);
    for (int run = 0; run < repeats(3); ++run) {
        editor.setSelectedRange({0, editor.textLength()});
        Stopwatch watch;
        commands.perform(QStringLiteral("sortLinesAscending:"), nullptr);
        finishCommand(commands);  // a large text is sorted off the main thread
        command.push_back(watch.ms());
        if (editor.string() != sorted) lost(figure("command").c_str(), "the command's text is not the transform's");
        document.undoManager()->undo();
    }

    const QString path = folder + QStringLiteral("/") + QString::fromStdString(name) + QStringLiteral(".txt");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) return;
    file.close();
    for (int run = 0; run < repeats(3); ++run) {
        if (const double ms = systemSortMs(path, {}, true); ms >= 0) cSort.push_back(ms);
        if (const double ms = systemSortMs(path, {QStringLiteral("-V")}, false); ms >= 0) vSort.push_back(ms);
    }
    report(("sort_" + name + "_lines").c_str(), static_cast<double>(text.count(u'\n')));
    report(figure("engine").c_str(), median(engine));
    report(figure("command").c_str(), median(command));
    if (!cSort.empty()) {
        report(figure("c").c_str(), median(cSort));
        report(("sort_engine_" + name + "_ratio_to_c").c_str(), median(engine) / median(cSort));
        report(("sort_command_" + name + "_ratio_to_c").c_str(), median(command) / median(cSort));
    }
    if (!vSort.empty()) {
        report(figure("v").c_str(), median(vSort));
        report(("sort_engine_" + name + "_ratio_to_v").c_str(), median(engine) / median(vSort));
    }
}

// A command on a large text is prepared off the main thread: its figure runs until it is in.
void finishCommand(const TextCommands& commands)
{
    while (commands.preparingSheet()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// 大文字に on the whole of 16 and 64 MiB of real text (UTF-16), as the menu runs it: the longest
// stand of the main thread, beside the whole command, and beside the same command run wholly on
// the main thread, as it was before (its stand is its time).
void standFigures()
{
    double stands[2] = {0, 0};
    const qsizetype mebibytes[2] = {16, 64};
    for (int k = 0; k < 2; ++k) {
        const QString text = realText(scaled(mebibytes[k] << 19));
        KoriDocument document;
        document.storage().setString(text);
        EditorTextView editor(document.sharedStorage());
        editor.setUndoManager(document.undoManager());
        TextCommands commands(&editor, document);
        editor.setSelectedRange({0, editor.textLength()});
        const std::string size = std::to_string(mebibytes[k]) + "mib";
        StallMeter meter;
        meter.start();
        const Stopwatch watch;
        commands.perform(QStringLiteral("uppercase:"), nullptr);
        finishCommand(commands);
        const double whole = watch.ms();
        stands[k] = meter.stop();
        if (editor.string() == text) lost(("uppercase_" + size + "_main_stand_ms").c_str(), "the command changed nothing");
        report(("uppercase_" + size + "_main_stand_ms").c_str(), stands[k]);
        report(("uppercase_" + size + "_ms").c_str(), whole);
        document.undoManager()->undo();
        TextCommandRunner runner(document, {TextRange(0, text.size())});
        const Stopwatch alone;
        runner.run(QStringLiteral("uppercase:"));
        report(("uppercase_" + size + "_on_main_thread_ms").c_str(), alone.ms());
    }
    if (stands[0] > 0) report("uppercase_main_stand_ratio_64_to_16", stands[1] / stands[0]);
}

class WindowedDocuments : public DocumentController {
public:
    QString defaultType() const override { return KoriDocument::plainTextType; }
    std::unique_ptr<Document> makeDocument(const QString&) override { return std::make_unique<KoriDocument>(); }
};

// Serves events for ms more: what a command leaves posted for the main thread is part of its stand.
void serveFor(int ms)
{
    const Stopwatch watch;
    while (watch.ms() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Open, save after a key, a change of encoding and a sort, each on 16 and 64 MiB of real text in a
// window, as the user meets them: the longest the main thread stood for each (a 1 ms timer's
// longest gap, from the command until 300 ms after it is done), the whole time, and the ratio of
// the stands at the two sizes. Before, all of each stood on the main thread: its time was its stand.
void scaleStands(const QString& folder)
{
    KoriDocument::setWindowControllerFactory(
        [](KoriDocument& document) { return std::make_unique<EditorWindowController>(document); });
    const char* names[] = {"open", "save", "encoding_change", "sort"};
    double stands[4][2] = {};
    const qsizetype mebibytes[2] = {16, 64};
    for (int k = 0; k < 2; ++k) {
        const std::string size = std::to_string(mebibytes[k]) + "mib";
        const auto figure = [&](int which, const char* what) {
            return std::string(names[which]) + "_" + size + "_" + what;
        };
        const QString path = folder + QStringLiteral("/stands%1.txt").arg(mebibytes[k]);
        {
            QFile file(path);
            const QByteArray bytes = realText(scaled(mebibytes[k] << 19)).toUtf8();
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return lost(figure(0, "main_stand_ms").c_str(), "no file");
        }
        WindowedDocuments documents;
        StallMeter meter;
        const auto measure = [&](int which, const std::function<void()>& command) {
            meter.start();
            const Stopwatch watch;
            command();
            const double whole = watch.ms();
            serveFor(300);
            stands[which][k] = meter.stop();
            report(figure(which, "main_stand_ms").c_str(), stands[which][k]);
            report(figure(which, "ms").c_str(), whole);
        };
        KoriDocument* document = nullptr;
        measure(0, [&] {
            documents.openDocument(path, true, [&](Document* opened, bool, auto) { document = static_cast<KoriDocument*>(opened); });
        });
        if (!document || document->windowControllers().empty()) return lost(figure(0, "main_stand_ms").c_str(), "the file did not open");
        auto* window = static_cast<EditorWindowController*>(document->windowControllers().front().get());
        window->textView()->setSelectedRange({0, 0});
        window->textView()->insertText(QStringLiteral("x"));
        serveFor(300);
        measure(1, [&] {
            if (!document->saveDocument()) lost(figure(1, "main_stand_ms").c_str(), "the save failed");
        });
        const auto& choices = window->encodingChoices();
        const int utf16 = int(std::find_if(choices.begin(), choices.end(), [](const auto& c) { return c.title.contains(QLatin1String("UTF-16 LE")); })
                              - choices.begin());
        measure(2, [&] {
            window->encodingChanged(utf16);
            while (window->isCheckingEncoding()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        });
        if (document->format().encoding != TextEncoding::utf16LE) lost(figure(2, "main_stand_ms").c_str(), "the encoding did not change");
        measure(3, [&] {
            window->textView()->setSelectedRange({0, window->textView()->textLength()});
            window->commands().perform(QStringLiteral("sortLinesAscending:"), nullptr);
            finishCommand(window->commands());
        });
        document->close();
        serveFor(100);
    }
    for (int which = 0; which < 4; ++which)
        if (stands[which][0] > 0)
            report((std::string(names[which]) + "_main_stand_ratio_64_to_16").c_str(), stands[which][1] / stands[which][0]);
}

}  // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> status = korimado::bench::runForEachCorpus()) return *status;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows of the scale figures may start the preview's web engine, as root too.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QApplication app(argc, argv);
    if (app.arguments().size() == 1)
        owns({"sort_lines_ms", "undo_sort_lines_ms", "dedupe_lines_ms", "toggle_comment_ms", "uppercase_ms",
              "fullwidth_to_halfwidth_ms", "text_mb", "peak_rss_mb", "sort_engine_real_ms",
              "sort_command_real_ms", "sort_engine_mixed_ms", "sort_command_mixed_ms", "uppercase_16mib_main_stand_ms",
              "uppercase_64mib_main_stand_ms"});
    report("load_average_1m", loadAverage());

    const QString text = benchText();
    KoriDocument document;
    document.storage().setString(text);
    EditorTextView editor(document.sharedStorage());
    editor.setUndoManager(document.undoManager());
    TextCommands commands(&editor, document);
    MenuItem swift;
    swift.setRepresentedObject(QStringLiteral("swift"));
    commands.perform(QStringLiteral("changeSyntax:"), &swift);
    UndoManager& undo = *document.undoManager();

    // Arguments, when given, pick the figures to take by part of their name (for perf record).
    const QStringList only = app.arguments().mid(1);
    const auto run = [&](const char* name, const char* action, bool reportUndo = false) {
        if (!only.isEmpty() && std::none_of(only.begin(), only.end(), [&](const QString& part) {
                return QString::fromLatin1(name).contains(part);
            }))
            return;
        editor.setSelectedRange({0, editor.textLength()});
        Stopwatch watch;
        commands.perform(QString::fromLatin1(action), nullptr);
        finishCommand(commands);
        report(name, watch.ms());
        if (editor.string() == text) lost(name, "the command changed nothing");
        Stopwatch undoWatch;
        undo.undo();
        if (reportUndo) report((std::string("undo_") + name).c_str(), undoWatch.ms());
        if (editor.textLength() != text.size()) lost(name, "its undo did not restore the text");
    };
    run("sort_lines_ms", "sortLinesAscending:", true);
    run("dedupe_lines_ms", "deleteDuplicateLines:");
    run("toggle_comment_ms", "toggleComment:");
    run("uppercase_ms", "uppercase:");
    run("fullwidth_to_halfwidth_ms", "halfWidth:");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.txt"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        const QByteArray bytes = text.toUtf8();
        file.write(bytes);
        file.close();
        report("text_mb", bytes.size() / 1e6);
        QProcess sort;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        sort.setProcessEnvironment(environment);
        Stopwatch watch;
        sort.start(QStringLiteral("sort"), {path, QStringLiteral("-o"), QStringLiteral("/dev/null")});
        if (sort.waitForFinished(120'000) && sort.exitCode() == 0) report("sort_coreutils_ms", watch.ms());
    }
    if (only.isEmpty() || only.contains(QStringLiteral("real"))) {
        sortFigures("real", realLines(scaled(Lines)), dir.path());
        std::printf("# real lines from %s\n", qPrintable(realTextOrigin()));
    }
    if (only.isEmpty() || only.contains(QStringLiteral("mixed"))) sortFigures("mixed", mixedLines(scaled(Lines)), dir.path());
    if (only.isEmpty() || only.contains(QStringLiteral("stand"))) standFigures();
    if (only.isEmpty() || only.contains(QStringLiteral("scale"))) {
        // With KORIMADO_WATCHDOG_MS, what stood and how much of it was work, beside the figures.
        const std::unique_ptr<MainThreadWatchdog> watchdog = MainThreadWatchdog::fromEnvironment();
        scaleStands(dir.path());
    }
    report("peak_rss_mb", peakRssMb());
    return finish();
}
