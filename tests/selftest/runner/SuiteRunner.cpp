// Runs one self-test suite of the program in a working folder of its own, offscreen, and fails when
// the suite crashed or hung, wrote the wrong files or keys, miscounted, left a screenshot empty, or
// recorded a failed check that the allow-list does not name.
//   selftest_suite_runner SUITE PROGRAM SOURCE_DIR
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// One suite as this runner knows it: the flag that selects it in the program, the report it must
// write under docs/evidence with exactly these top-level keys, the summary line it prints, and the
// pictures and other files it may leave there.
struct Suite {
    QString name;
    QString flag;  // empty for the default suite
    // File name of the suite's JSON report inside docs/evidence.
    QString report;
    // The report's top-level keys, compared as a sorted list against the keys actually written, so
    // any extra or missing key fails.
    QStringList reportKeys;
    QString summaryPrefix;  // empty when the suite prints no counting summary
    // Each one must exist, be a picture and not be blank; each is also an allowed file in
    // docs/evidence.
    QStringList screenshots;
    QStringList otherFiles;  // further files the suite may write into docs/evidence
    QStringList textPictures = {};  // screenshots of an editor whose text must be drawn
};

// Searched by name in main; entries follow the field order of Suite. The "ui" suite has an empty
// flag, so the program gets only "--ui-self-test" and "--exit-after-tests".
const QList<Suite> suites = {
    {"integration", "--integration-only", "integration-tests.json", {"at", "checks"}, "Integrated checks ",
     {"integrated-editor.png", "integrated-replace-panel.png"}, {}},
    {"performance", "--performance-only", "feature-performance.json",
     {"at", "foreground_unchanged", "measurements", "scope"}, {}, {}, {}},
    {"startup", "--startup-only", "startup-layout-tests.json", {"at", "checks"}, "Startup and pinch checks ", {}, {}},
    {"ui", "", "ui-tests.json", {"at", "benchmarks", "checks", "scope"}, {},
     {"korimado-preview.png", "korimado-editor-view.png", "korimado-split.png"}, {"korimado-window.json"},
     {"korimado-editor-view.png"}},
    {"features", "--features-only", "svg-tree-tests.json", {"at", "checks"}, "SVG/tree tests: ",
     {"svg-player-preview.png", "svg-tree-three-columns.png", "settings-japanese.png",
      "settings-editor-japanese.png", "settings-preview-japanese.png", "save-confirmation-japanese.png"},
     {"svg-tree-window.json"}},
};

// Kept in sorted order, as they are compared with sortedKeys of each measurement.
const QStringList measurementKeys = {"input_p50_ms", "input_p95_ms", "lines", "open_ms", "two_columns",
                                     "visible_on_external_display", "within_16_7_ms_input_budget", "wrap"};

// Sorted for the same reason: compared with sortedKeys of each benchmark.
const QStringList benchmarkKeys = {"input_cache", "input_path", "insert_and_display_p50_ms", "insert_and_display_p95_ms",
                                   "jump_to_end_and_display_ms", "last_markdown_render_ms", "lines",
                                   "open_and_first_display_ms", "preview_delay_and_load_ms", "utf16_units"};
// The UI suite's checks in the order they are made, when its panels and close question appear as
// they do here (the save panel, then the question with a cancel button).
const QStringList uiCheckNames = {
    "explicit Unicode normalization edit is not discarded", "NSTextView Japanese and emoji insertion",
    "document marked edited", "Undo menu action reaches editor", "Undo restores original", "Undo clears edited state",
    "Redo menu action reaches editor", "Redo restores Japanese", "Redo marks edited state",
    "marked composition is active", "composition commits Japanese", "real saved bytes preserve edits",
    "standard Save writes file and clears edited state", "encoding option marks edited state",
    "encoding option Undo restores clean state", "WKWebView rendered Japanese",
    "WKWebView has all required Markdown structures", "page JavaScript disabled", "preview mode hides editor",
    "edit mode hides preview", "save panel cancellation retains unsaved text",
    "close cancellation protects unsaved document", "standard New creates KoriDocument",
    "NSDocument Save As operation writes exact owned URL", "Save As assigns URL and clears dirty state",
    "10000 lines: no Markdown work while editing", "10000 lines: line index remains correct",
    "50000 lines: no Markdown work while editing", "50000 lines: line index remains correct",
    "50000 lines: rapid edits coalesce before render", "50000 lines: preview catches latest revision",
    "100000 lines: no Markdown work while editing", "100000 lines: line index remains correct",
    "100000 lines: bounded preview does not parse oversized text"};
// The integration suite's own checks in the order they are made, with its panels and the
// multi-rule window found (the Apple-event records among them are checked apart).
const QStringList integrationCheckNames = {
    "editor workspace uses window height", "app icon bundled", "scripting dictionary bundled",
    "bundled syntax catalog includes 70 formats", "bundled theme catalog includes 14 themes",
    "theme change applies editor background", "Swift syntax detected", "syntax colors are temporary",
    "syntax does not dirty document", "text menu contains implemented commands", "workspace file menu present",
    "Japanese scripting guide opens", "dictionary lists bundled commands", "window state restores selection",
    "navigation bar is visible", "navigation bar can hide", "outline navigation moves forward",
    "outline navigation moves backward", "persistent outline inspector lists entries",
    "advanced counter updates live", "advanced counter excludes spaces and newlines",
    "color panel updates selected code", "color panel change supports undo", "split has two text editors",
    "split editors share storage", "split edit reaches shared text", "split undo restores exact source",
    "closing split retains primary editor", "newline preserves indentation", "auto-indent undo restores source",
    "newline applies to every caret", "multi-caret newline undo is atomic", "multi-selection inserts at both ranges",
    "multi-selection undo is atomic", "Japanese replace through live panel", "replace undo focus belongs to document",
    "Command-Z key equivalent routes", "live replace undo restores entire document",
    "regex capture through live panel", "length-changing regex replacement undo is exact",
    "replace all after multi-selection does not duplicate document",
    "replace all after multi-selection undo is exact", "multiple replacement UI applies rules in order",
    "multiple replacement UI undo is atomic", "multiple replacement preserves normalization edit",
    "normalization edit undo restores original units", "script contents property edits document",
    "line ending UI converts to CRLF", "line ending undo restores text and format", "script grapheme selection",
    "script selection replacement", "export copy contains unsaved edits", "export copy preserves source baseline",
    "save after export uses original baseline", "external edit blocks overwrite", "external file remains untouched",
    "clean document reloads external update"};
// The native-input phase's checks: the first alone when no Japanese input method is set up, else the other two.
const QStringList nativeInputCheckNames = {"native Japanese input source available",
                                           "native Japanese IME converts and commits",
                                           "OS keyboard event Command-Z restores source"};
// The startup-layout suite's checks, with both pinch recognizers installed.
const QStringList startupCheckNames = {
    "new draft starts in two-column mode", "new draft starts without file tree", "source is labelled as draft",
    "word wrap is enabled", "two columns share the available width", "unsupported file cannot be selected",
    "supported file can be selected", "folder can still be expanded and selected",
    "unsupported file is visually disabled", "long draft lines wrap visually", "source pinch expands continuously",
    "source pinch contracts continuously", "source zoom preserves text selection and clean state",
    "preview pinch expands continuously", "preview pinch contracts continuously", "preview updates from draft",
    "HTML renders as a page", "HTML loads local stylesheet", "HTML loads local image", "HTML script does not execute",
    "HTML asset traversal is denied", "HTML preview updates after editing",
    "old window state adopts new two-column startup", "verification did not show a window"};
// The features suite's checks when the second window, the settings pages and the close
// question all appear ("save confirmation appears" is recorded only when it does not).
const QStringList featuresCheckNames = {
    "full Japanese file path resolves", "directory path resolves", "quoted path resolves", "file URL resolves",
    "relative path rejected", "missing path rejected", "directories sorted first", "hidden files hidden by default",
    "hidden files can be shown", "valid SVG accepted", "invalid XML rejected", "external entity rejected",
    "unsafe SVG nodes and attributes removed", "SVG opens in three columns", "tree initial listing loads",
    "nested directory expands lazily", "SVG root rendered", "SMIL timeline advances", "SMIL pause holds timeline",
    "CSS animation paused", "restart resets and resumes", "zoom increases", "zoom resets",
    "live SVG edit updates preview", "path entry opens exact file", "path entry shows parent folder",
    "previous unsaved edits retained", "documents share native tab group", "path file is selected in tree",
    "folder path updates tree without changing document", "invalid path keeps existing tree",
    "Japanese is the app localization", "Japanese settings window", "all settings pages Japanese",
    "save confirmation has Japanese cancel", "cancel preserves unsaved SVG"};
// In the order the window facts are written.
const QStringList windowFactKeys = {"pid", "window_id", "is_visible", "frame", "screen_capture_access"};

// One frame at 60 Hz: the budget of one typed character, inserted and shown.
constexpr double inputBudgetMs = 16.7;
// The first paint of a window over a file: the budget the largest file the program opens is held to.
constexpr double firstPaintBudgetMs = 500;
// Opening a file in a new window, its one-time start included: anything near this is a freeze.
constexpr double openLimitMs = 5000;

// Hard faults; any one makes the run fail with no second run.
int failures = 0;
// Figures over a time budget only; counted apart so verdict can measure them again.
int timingFailures = 0;

// Reports and counts without stopping, so every fault of a run is printed before the outcome.
void fail(const QString& what)
{
    std::fprintf(stderr, "selftest: %s\n", what.toUtf8().constData());
    ++failures;
}

// A figure over its budget: measured once more before it counts (see verdict).
void failTiming(const QString& what)
{
    // Same report as fail, but counted among the timing faults.
    std::fprintf(stderr, "selftest: %s\n", what.toUtf8().constData());
    ++timingFailures;
}

// The program's watchdog logs each stand of its main thread; one longer than this fails the suite.
constexpr int watchdogMs = 250;
// Default limit; KORIMADO_WATCHDOG_FAIL_MS in the environment replaces it.
constexpr int watchdogFailMs = 1000;

// The longest stand in the program's log, and fails with its report and stack when it is too long.
void checkStands(const QString& log)
{
    // Matches both the line logged while the thread still stands and the one logged once it turns
    // again; group 1 is the number of milliseconds. Multiline so each log line is matched alone.
    static const QRegularExpression stand(
        "^korimado watchdog: the main thread (?:has not turned for|turned again after) (\\d+) ms.*$",
        QRegularExpression::MultilineOption);
    int longest = -1;
    QString report;
    QString stack;  // the last one logged: the end of a stand comes without its own
    for (auto m = stand.globalMatch(log); m.hasNext();) {
        const QRegularExpressionMatch found = m.next();
        QString own;
        // The stack frames are the lines right after the matched one that begin with "  #";
        // capturedEnd() + 1 skips the line's own newline, and the first other line ends the stack.
        for (const QString& line : log.mid(found.capturedEnd() + 1).split('\n')) {
            if (!line.startsWith(QLatin1String("  #"))) break;
            own += "\n" + line;
        }
        // Kept from the last match that had frames, so a "turned again after" line, logged without
        // frames, is reported with the stack of an earlier line.
        if (!own.isEmpty()) stack = own;
        const int ms = found.captured(1).toInt();
        // Only a strictly longer stand replaces the report, so of equal stands the first one
        // logged is kept.
        if (ms <= longest) continue;
        longest = ms;
        report = found.captured(0) + stack;
    }
    // No stand logged at all: nothing is printed and nothing fails.
    if (longest < 0) return;
    std::fprintf(stderr, "selftest: longest main-thread stand %d ms\n", longest);
    const int limit = qEnvironmentVariableIsSet("KORIMADO_WATCHDOG_FAIL_MS")
        ? qEnvironmentVariableIntValue("KORIMADO_WATCHDOG_FAIL_MS") : watchdogFailMs;
    // Strictly over the limit: with the default 1000, a stand of 1000 ms passes and one of 1001 ms
    // fails.
    if (longest > limit)
        fail("the main thread stood " + QString::number(longest) + " ms, over " + QString::number(limit) + " ms:\n" + report);
}

// Copies every file under from, hidden ones included, into the same relative place under to,
// creating folders as needed; stops and returns false at the first copy that fails. Empty folders
// are not recreated, as only files are walked.
bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(file, target)) return false;
    }
    return true;
}

// "suite<TAB>check<TAB>reason" lines; '#' starts a comment.
QSet<QString> allowedFailures(const QString& file, const QString& suite)
{
    QSet<QString> allowed;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return allowed;
    for (const QByteArray& raw : in.readAll().split('\n')) {
        // Trimmed first, so blank lines and lines that start with '#' after leading spaces are
        // skipped.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        // A line counts only with at least three fields, the suite's name first and a non-empty
        // reason third: "ui", "Undo restores original", "reason" allows that check for the ui
        // suite alone.
        if (fields.size() >= 3 && fields[0] == suite && !fields[2].trimmed().isEmpty()) allowed.insert(fields[1]);
    }
    return allowed;
}

// Sorted so a key set can be compared with one of the sorted lists above as a list.
QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// Every suite's own checks, by name, in their order and number.
void checkNames(const Suite& suite, const QJsonObject& report)
{
    // Suites without a list, such as performance, are not checked by name.
    const QStringList* pinned = suite.name == QLatin1String("integration") ? &integrationCheckNames
                                : suite.name == QLatin1String("startup")   ? &startupCheckNames
                                : suite.name == QLatin1String("features")  ? &featuresCheckNames
                                : suite.name == QLatin1String("ui")        ? &uiCheckNames
                                                                           : nullptr;
    if (!pinned) return;
    QStringList names;
    for (const QJsonValue& record : report.value("checks").toArray()) {
        const QString name = record.toObject().value("test").toString();
        // Apple-event records are left out here; checkAppleEventRecords checks them.
        if (!name.startsWith(QLatin1String("AppleEvent"))) names.append(name);
    }
    // The native-input phase records its checks only where keys reach an input method; offscreen
    // it never does. Where it did, its checks stand together after the script selection's.
    const qsizetype nativeAt = names.indexOf(QStringLiteral("script selection replacement")) + 1;
    QStringList native;
    // Takes the run of native-input checks out of names, so the rest can be compared with the
    // pinned list as it stands.
    while (nativeAt > 0 && nativeAt < names.size() && nativeInputCheckNames.contains(names.at(nativeAt)))
        native.append(names.takeAt(nativeAt));
    // Only two blocks are accepted: the first native check alone, or the other two in their order;
    // the IME check alone, for example, fails.
    if (!native.isEmpty() && native != nativeInputCheckNames.mid(0, 1) && native != nativeInputCheckNames.mid(1))
        fail("native input checks out of order: " + native.join(" | "));
    // Equal means the same names, in the same order, the same number of times.
    if (names == *pinned) return;
    QStringList missing, extra;
    for (const QString& name : *pinned)
        if (!names.contains(name)) missing.append(name);
    for (const QString& name : names)
        if (!pinned->contains(name)) extra.append(name);
    // When missing and unexpected are both empty, the lists differ only in order or in repeated
    // names.
    fail(suite.name + " checks, their order or their number (" + QString::number(names.size()) + " of "
         + QString::number(pinned->size()) + "); missing: " + missing.join(" | ") + "; unexpected: " + extra.join(" | "));
}

// Checks every record's form and outcome, and the summary line the suite printed.
void checkRecords(const Suite& suite, const QJsonObject& report, const QString& output, const QSet<QString>& allowed)
{
    checkNames(suite, report);
    const QJsonArray checks = report.value("checks").toArray();
    int passed = 0;
    for (const QJsonValue& value : checks) {
        const QJsonObject record = value.toObject();
        const QString name = record.value("test").toString();
        // A malformed record fails on its own and then, as it does not read as passed, also fails
        // as a check unless its name is allowed.
        if (!record.value("test").isString() || !record.value("passed").isBool())
            fail("a record without a string \"test\" and a boolean \"passed\": "
                 + QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        // A failed check on the allow-list is not counted as passed, so the summary still shows
        // it: 55 passed of 57 reads "…55/57".
        if (record.value("passed").toBool()) ++passed;
        else if (!allowed.contains(name))
            fail("failed check: " + name
                 + (record.value("error").isString() ? ": " + record.value("error").toString() : QString()));
    }
    if (suite.summaryPrefix.isEmpty()) return;
    const QString summary = suite.summaryPrefix + QString::number(passed) + "/" + QString::number(checks.size());
    // The summary must be a whole line of the output, not part of one.
    if (!output.split('\n').contains(summary)) fail("no summary line \"" + summary + "\"");
}

void checkOpenBudget(int lines, double openMs)
{
    // Written as a negation so a figure that is not a number fails too; a negative time or one
    // over 5000 ms counts as timing, not as a hard fault.
    if (!(openMs >= 0 && openMs <= openLimitMs))
        failTiming(QString::number(lines) + " lines: opening took " + QString::number(openMs) + " ms, over "
             + QString::number(openLimitMs) + " ms");
}

void checkMeasurements(const QJsonObject& report, const QString& output)
{
    const QJsonArray measurements = report.value("measurements").toArray();
    QList<int> sizes;
    for (const QJsonValue& value : measurements) {
        const QJsonObject measurement = value.toObject();
        // The measurement's keys must be exactly measurementKeys, none more and none fewer.
        if (sortedKeys(measurement) != measurementKeys) fail("measurement keys: " + sortedKeys(measurement).join(", "));
        const int lines = measurement.value("lines").toInt();
        sizes.append(lines);
        const double p95 = measurement.value("input_p95_ms").toDouble();
        const QJsonValue within = measurement.value("within_16_7_ms_input_budget");
        // The flag must agree with p95: 16.7 ms must say true and 16.8 false. A flag that
        // disagrees, or is not a boolean, is a hard fault.
        if (!within.isBool() || within.toBool() != (p95 <= inputBudgetMs))
            fail(QString::number(lines) + " lines: \"within_16_7_ms_input_budget\" does not match p95 " + QString::number(p95));
        // A flag that is false, or not a boolean, also counts as a timing fault.
        if (!within.toBool())
            failTiming(QString::number(lines) + " lines: typing p95 " + QString::number(p95) + " ms is over the 16.7 ms budget");
        checkOpenBudget(lines, measurement.value("open_ms").toDouble());
        // Both must be true; a missing value reads as false.
        if (!measurement.value("two_columns").toBool() || !measurement.value("wrap").toBool())
            fail(QString::number(lines) + " lines: not measured in two wrapped columns");
    }
    // Exactly the three sizes, smallest first.
    if (sizes != QList<int>{10000, 50000, 100000}) fail("measurements are not the three sizes in order");
    // One "PERF n: open=" line is expected in the output per measurement.
    const qsizetype perfLines = output.count(QRegularExpression("^PERF \\d+: open=", QRegularExpression::MultilineOption));
    if (perfLines != measurements.size()) fail("PERF lines do not match the measurements");
    // A negative first-paint time means the editor was not painted when its window first showed, a
    // hard fault; a figure over 500 ms is only a timing fault.
    const QRegularExpression paintLine("^First paint (\\d+): ([0-9.e+-]+)ms$", QRegularExpression::MultilineOption);
    qsizetype paints = 0;
    // paints goes up once per matched line, good or bad, for the count compared below.
    for (auto match = paintLine.globalMatch(output); match.hasNext(); ++paints) {
        const QRegularExpressionMatch line = match.next();
        if (line.captured(2).toDouble() < 0)
            fail(line.captured(1) + " lines: the editor was not painted when its window was first shown");
        else if (line.captured(2).toDouble() > firstPaintBudgetMs)
            failTiming(line.captured(1) + " lines: the first paint took " + line.captured(2) + " ms, over "
                 + QString::number(firstPaintBudgetMs) + " ms");
    }
    if (paints != measurements.size()) fail("first-paint lines do not match the measurements");
}

// A file that is missing, unreadable or not a JSON array gives an empty array, so its part of the
// expected names is simply left out.
QJsonArray readArray(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
}

// The Apple-event suite runs inside the integration suite: its records are the ones named
// "AppleEvent …". They must be exactly those the reference files call for, in their order and
// forms, and all pass; a failed replacement case also prints its "FAIL AppleEvent" line.
void checkAppleEventRecords(const QJsonObject& report, const QString& output, const QString& source,
                            const QSet<QString>& allowed)
{
    // Built in the order the records are expected: one self-dispatch case per reference entry not
    // excluded from exact comparison, three fixed cases, one record per normalization form and per
    // typography form, then three fixed cases again.
    QStringList expected;
    for (const QJsonValue& value : readArray(source + "/tests/fixtures/cot-replace-reference.json"))
        if (!value.toObject().value("skipExactComparison").toBool())
            expected << "AppleEvent self-dispatch " + value.toObject().value("id").toString();
    expected << "AppleEvent selected line sort" << "AppleEvent jump to line" << "AppleEvent replacement follows CRLF format";
    for (const QJsonValue& value : readArray(source + "/docs/evidence/cot-normalization-reference.json"))
        expected << "AppleEvent normalization " + value.toObject().value("form").toString();
    for (const QJsonValue& value : readArray(source + "/docs/evidence/cot-typography-reference.json"))
        expected << "AppleEvent typography " + value.toObject().value("form").toString();
    expected << "AppleEvent uppercase" << "AppleEvent roman width" << "AppleEvent console command";

    QStringList found;
    for (const QJsonValue& value : report.value("checks").toArray()) {
        const QJsonObject record = value.toObject();
        const QString name = record.value("test").toString();
        if (!name.startsWith("AppleEvent")) continue;
        found << name;
        // Every record has passed and test; self-dispatch cases add count and error, and
        // normalization, line sort and jump to line add error.
        QStringList keys{"passed", "test"};
        // A record named exactly "AppleEvent self-dispatch", without a case id, always fails,
        // whatever the allow-list says.
        if (name == "AppleEvent self-dispatch") fail("harness failure: " + record.value("error").toString());
        else if (name.startsWith("AppleEvent self-dispatch ")) keys << "count" << "error";
        else if (name.startsWith("AppleEvent normalization ") || name == "AppleEvent selected line sort"
                 || name == "AppleEvent jump to line")
            keys << "error";
        keys.sort();
        if (sortedKeys(record) != keys) fail("keys of \"" + name + "\": " + sortedKeys(record).join(", "));
        // isDouble is true for any JSON number, integer or not.
        for (const char* integer : {"count", "error"})
            if (keys.contains(integer) && !record.value(integer).isDouble()) fail(name + ": \"" + integer + "\" is not a number");
        const bool passed = record.value("passed").toBool();
        if (!passed && !allowed.contains(name)) fail("failed check: " + name);
        // The case id is what follows the self-dispatch prefix; for records without that prefix
        // the line is built but not used.
        const QString line = "FAIL AppleEvent " + name.mid(int(qstrlen("AppleEvent self-dispatch "))) + ": count=";
        // The FAIL line must be printed exactly when the case failed: present while passed, or
        // absent while failed, is a fault.
        if (name.startsWith("AppleEvent self-dispatch ") && output.contains(line) == passed)
            fail(name + (passed ? ": a FAIL line for a passing case" : ": no FAIL line"));
    }
    // Comparing the lists checks names, order and number at once.
    if (found != expected) fail("Apple-event records: " + found.join(" | ") + "\n  expected: " + expected.join(" | "));
}

void checkUIReport(const QJsonObject& report, const QString& output, const QString& evidence)
{
    const QStringList lines = output.split('\n');
    if (!lines.contains(QLatin1String("UI self-test complete"))) fail("no line \"UI self-test complete\"");
    // The close question is reported with each button and the key that presses it.
    const QRegularExpression closeSheet("^Close sheet \\w+: \\[\\(\"[^\"]+\", \"[^\"]*\"\\)(, \\(\"[^\"]+\", \"[^\"]*\"\\))*\\]$");
    const auto sheetLine = std::find_if(lines.begin(), lines.end(), [](const QString& line) { return line.startsWith("Close sheet "); });
    if (sheetLine == lines.end() || !closeSheet.match(*sheetLine).hasMatch()
        || !sheetLine->contains(QStringLiteral("(\"キャンセル\", \"\\u{1B}\")")))
        fail("close sheet line: " + (sheetLine == lines.end() ? QString("none") : *sheetLine));
    if (!QRegularExpression("^Responder context: key=.+, main=.+$", QRegularExpression::MultilineOption).match(output).hasMatch())
        fail("no responder context line");
    const QJsonArray benchmarks = report.value("benchmarks").toArray();
    QList<int> sizes;
    for (const QJsonValue& value : benchmarks) {
        const QJsonObject benchmark = value.toObject();
        if (sortedKeys(benchmark) != benchmarkKeys) fail("benchmark keys: " + sortedKeys(benchmark).join(", "));
        sizes.append(benchmark.value("lines").toInt());
        const double p95 = benchmark.value("insert_and_display_p95_ms").toDouble();
        if (!(p95 <= inputBudgetMs))
            failTiming(QString::number(benchmark.value("lines").toInt()) + " lines: typing p95 " + QString::number(p95)
                 + " ms is over the 16.7 ms budget");
        checkOpenBudget(benchmark.value("lines").toInt(), benchmark.value("open_and_first_display_ms").toDouble());
        // The preview delay is -1 exactly for the sizes other than 50000: -1 at 50000, or any
        // other value at the other sizes, fails.
        const bool measuresPreview = benchmark.value("lines").toInt() == 50000;
        if ((benchmark.value("preview_delay_and_load_ms").toDouble() == -1) == measuresPreview)
            fail("preview delay given for the wrong sizes");
    }
    if (sizes != QList<int>{10000, 50000, 100000}) fail("benchmarks are not the three sizes in order");

    QFile facts(evidence + "korimado-window.json");
    if (!facts.open(QIODevice::ReadOnly)) {
        fail("no window facts");
        return;
    }
    const QByteArray bytes = facts.readAll();
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    QList<qsizetype> positions;
    // Byte offsets of each "key": in the raw file, as the parsed object does not keep the written
    // order; -1 marks a key absent.
    for (const QString& key : windowFactKeys) positions.append(bytes.indexOf('"' + key.toUtf8() + "\":"));
    // Exactly five keys, each present, written in the order of windowFactKeys.
    if (object.size() != windowFactKeys.size() || positions.contains(-1) || !std::is_sorted(positions.begin(), positions.end()))
        fail("window facts keys, or their order: " + QString::fromUtf8(bytes));
    // The frame text must read "{{x, y}, {w, h}}", where only x and y may be negative; window_id
    // and screen_capture_access are only required to be present.
    if (object.value("pid").toInteger() <= 0 || !object.value("is_visible").toBool()
        || !QRegularExpression("^\\{\\{-?\\d+, -?\\d+\\}, \\{\\d+, \\d+\\}\\}$").match(object.value("frame").toString()).hasMatch())
        fail("window facts: " + QString::fromUtf8(bytes));
}

// How much of a picture is more than its background: the share of pixels outside its two
// commonest colours (the background and, say, the current line's band) and how many colours it has.
struct Ink {
    // The share of pixels outside the two commonest colours.
    double share = 0;
    double besideBackground = 0;  // the share of pixels outside the one commonest colour
    // The number of distinct colours in the picture.
    int colours = 0;
};

Ink inkOf(const QImage& picture)
{
    // Converted so each pixel is one QRgb value that can be counted exactly.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, qsizetype> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) ++counts[line[x]];
    }
    QList<qsizetype> sorted = counts.values();
    // Commonest colour first; value() below gives 0 when a picture has only one colour.
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    const double total = double(image.width()) * image.height();
    // An image with no pixels gives all zeros, before any division by zero.
    if (total <= 0) return {};
    const double first = sorted.value(0), second = sorted.value(1);
    // Worked example: 1000 pixels, 900 of the background, 80 of the band and 20 others give share
    // 0.02, besideBackground 0.1 and the count of distinct colours.
    return {(total - first - second) / total, (total - first) / total, int(counts.size())};
}

// A screenshot shows something: not one colour over (almost) all of it.
void checkPicture(const QString& path, const QString& name)
{
    // Null when the file is missing, empty or cannot be read as a picture.
    const QImage image(path);
    if (image.isNull()) {
        fail("screenshot missing, empty or not a picture: " + name);
        return;
    }
    const Ink ink = inkOf(image);
    // At least 0.5% of pixels must differ from the background: 4000 of a 1000 by 800 picture.
    if (ink.besideBackground < 0.005)
        fail("screenshot is blank: " + name + " (" + QString::number(ink.besideBackground * 100, 'f', 2) + "% not background)");
}

// An editor's picture shows its text: glyphs give many colours and pixels beside the background
// and the current line's band.
void checkDrawnText(const QString& path, const QString& name)
{
    const QImage image(path);
    if (image.isNull()) return;  // reported by checkPicture
    const Ink ink = inkOf(image);
    // At least 0.2% of pixels beyond the two commonest colours and at least 8 colours; a picture
    // of background and band alone has share 0 and fails.
    if (ink.share < 0.002 || ink.colours < 8)
        fail("no text drawn in " + name + " (" + QString::number(ink.share * 100, 'f', 3) + "% ink, "
             + QString::number(ink.colours) + " colours)");
}

// Without its Markdown sample the UI suite ends after its first check with a harness record,
// writes its report all the same and ends the program.
void checkUIWithoutSample(const QString& evidence)
{
    QFile file(evidence + "ui-tests.json");
    if (!file.open(QIODevice::ReadOnly)) {
        fail("no report ui-tests.json");
        return;
    }
    const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray checks = report.value("checks").toArray();
    const QJsonObject first = checks.at(0).toObject();
    const QJsonObject harness = checks.at(1).toObject();
    // Exactly two records: the first check under its own name, then a failed "UI harness" record
    // with a non-empty error.
    if (checks.size() != 2 || first.value("test").toString() != "explicit Unicode normalization edit is not discarded"
        || harness.value("test").toString() != "UI harness" || harness.value("passed") != QJsonValue(false)
        || harness.value("error").toString().isEmpty())
        fail("checks without the sample: " + QString::fromUtf8(QJsonDocument(checks).toJson(QJsonDocument::Compact)));
    if (!report.value("benchmarks").toArray().isEmpty()) fail("benchmarks without the sample");
    // The split screenshot needs the sample's window, so it must not exist.
    if (QFileInfo::exists(evidence + "korimado-split.png")) fail("a screenshot without the sample window");
}

// A session bus of the run's own, where the program's fallback looks for it (the socket "bus" in
// XDG_RUNTIME_DIR): the suites reach the program over it as scripts do. Empty without dbus-daemon.
QString startBus(QProcess& daemon, const QString& runtime)
{
    // Without dbus-daemon on the path no bus is started and the empty address tells the caller.
    const QString program = QStandardPaths::findExecutable("dbus-daemon");
    if (program.isEmpty()) return {};
    const QString address = "unix:path=" + runtime + "/bus";
    // --nofork keeps the daemon a child that stopBus can end; --print-address=1 writes its address
    // on standard output.
    daemon.start(program, {"--session", "--nofork", "--nopidfile", "--address=" + address, "--print-address=1"});
    if (!daemon.waitForStarted(5000)) return {};
    // Waits until a whole line is there, or until a wait of 5 s passes with nothing new.
    while (!daemon.canReadLine() && daemon.waitForReadyRead(5000)) {
    }
    // The printed address without its newline, or empty when no line came.
    return daemon.canReadLine() ? QString::fromUtf8(daemon.readLine()).trimmed() : QString();
}

void stopBus(QProcess& daemon)
{
    // Asks the daemon to end, and kills it when it has not ended within 5 s.
    if (daemon.state() == QProcess::NotRunning) return;
    daemon.terminate();
    if (!daemon.waitForFinished(5000)) {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
}

// The outcome. A run whose only faults are figures over their budgets is made once more, from the
// start: a slow program is slow both times, a machine busy with other work seldom is.
int verdict(const QStringList& args)
{
    // Any hard fault ends the run with 1 and is not measured again.
    if (failures) return 1;
    if (!timingFailures) return 0;
    // Set for the second run, so a second overrun is final and there is never a third.
    if (qEnvironmentVariableIsSet("KORIMADO_SELFTEST_REMEASURED")) return 1;
    std::fprintf(stderr, "selftest: over a time budget; running the suite once more\n");
    QProcess again;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORIMADO_SELFTEST_REMEASURED", "1");
    again.setProcessEnvironment(env);
    again.setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs this same runner with the same arguments; its output goes straight to this process's
    // own.
    again.start(args[0], args.mid(1));
    // 290 s leaves room above the 280 s the second run gives its suite.
    if (!again.waitForStarted() || !again.waitForFinished(290 * 1000)) return 1;
    // The second run's status is the outcome; a crash of it counts as 1.
    return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own path and the three arguments SUITE, PROGRAM and SOURCE_DIR.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: %s SUITE PROGRAM SOURCE_DIR\n", argv[0]);
        return 2;
    }
    // A working folder without fixtures or evidence: the integration suite ends at its first step,
    // says so, writes nothing and still ends the program with status 0.
    const bool bareFolder = args[1] == QLatin1String("frame-without-evidence");
    const bool appleEvents = args[1] == QLatin1String("appleevent");
    const bool withoutSample = args[1] == QLatin1String("ui-without-sample");
    // The features suite without docs/evidence: its picture cannot be written, a harness error
    // that ends it, and the program quits without a question about the edited drawing.
    const bool featuresBare = args[1] == QLatin1String("features-without-evidence");
    // The variant names run an existing suite under other conditions; any other name must be a
    // suite's own.
    const QString suiteName = bareFolder || appleEvents ? QStringLiteral("integration")
        : withoutSample                                 ? QStringLiteral("ui")
        : featuresBare                                  ? QStringLiteral("features")
                                                        : args[1];
    const Suite* suite = nullptr;
    for (const Suite& candidate : suites)
        if (candidate.name == suiteName) suite = &candidate;
    if (!suite) {
        std::fprintf(stderr, "unknown suite %s\n", argv[1]);
        return 2;
    }
    const QString source = args[3];

    // The temporary folder and all it holds are removed when root goes out of scope, after the
    // checks.
    QTemporaryDir root;
    if (!root.isValid()) return 2;
    const QString work = root.filePath("work");
    // Only an empty working folder, with no fixtures and no docs/evidence.
    if (bareFolder) {
        QDir().mkpath(work);
    } else if (!copyTree(source + "/tests/fixtures", work + "/tests/fixtures")
        || !copyTree(source + "/docs/evidence", work + "/docs/evidence")
        || !QDir().mkpath(work + "/tests/outputs")) {
        std::fprintf(stderr, "cannot prepare the working folder\n");
        return 2;
    }
    // Removed after copying, so the UI suite starts without its Markdown sample.
    if (withoutSample) QFile::remove(work + "/tests/fixtures/REA-sample.md");
    // Takes docs/evidence away with docs, so before is empty for this run.
    if (featuresBare) QDir(work + "/docs").removeRecursively();
    const QStringList inputs = QDir(work + "/docs/evidence").entryList(QDir::Files | QDir::Hidden);
    // Files present before the run; they may remain in docs/evidence afterwards.
    const QSet<QString> before(inputs.begin(), inputs.end());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* kind : {"config", "data", "cache", "state", "runtime", "home"}) {
        const QString dir = root.filePath(kind);
        QDir().mkpath(dir);
        // Each folder readable, writable and enterable by its owner alone, which the runtime
        // folder needs and the others get the same.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    env.insert("XDG_CONFIG_HOME", root.filePath("config"));
    env.insert("XDG_DATA_HOME", root.filePath("data"));
    env.insert("XDG_CACHE_HOME", root.filePath("cache"));
    env.insert("XDG_STATE_HOME", root.filePath("state"));
    env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    env.insert("HOME", root.filePath("home"));
    // Temporary files go into root as well, so the run leaves nothing outside it.
    env.insert("TMPDIR", root.path());
    // No display is needed: windows are drawn offscreen.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("LANG", "C.UTF-8");
    // A watchdog interval set by the caller is kept.
    if (!env.contains("KORIMADO_WATCHDOG_MS")) env.insert("KORIMADO_WATCHDOG_MS", QString::number(watchdogMs));
    QProcess bus;
    const QString busAddress = startBus(bus, root.filePath("runtime"));
    // Without a bus of its own the inherited address is removed, so the program cannot reach a bus
    // outside the run.
    if (busAddress.isEmpty()) env.remove("DBUS_SESSION_BUS_ADDRESS");
    else env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    // Run as root, QtWebEngine is started without its sandbox and without the GPU.
    if (geteuid() == 0) {
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    }

    // The suite's flag, if any, goes between the self-test flag and the one that ends the program.
    QStringList programArgs = {"--ui-self-test"};
    if (!suite->flag.isEmpty()) programArgs << suite->flag;
    programArgs << "--exit-after-tests";
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(work);
    // Kept apart: standard output holds the suite's report lines, standard error the watchdog log.
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(args[2], programArgs);
    if (!program.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", argv[2]);
        return 1;
    }
    // A suite that has not ended after 280 s is taken as hung.
    const bool ended = program.waitForFinished(280 * 1000);
    // The bus is stopped before any check, as every check reads files and output only.
    stopBus(bus);
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    const QByteArray errors = program.readAllStandardError();
    // The suite's output is always echoed; its error output only when something failed.
    std::fputs(output.toUtf8().constData(), stdout);
    // A hung program is killed; a crash and a nonzero status are each a fault of their own.
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
        fail("the suite did not end within 280 s");
    } else if (program.exitStatus() != QProcess::NormalExit) {
        fail("the program crashed");
    } else if (program.exitCode() != 0) {
        fail("exit status " + QString::number(program.exitCode()));
    }
    // Stands are checked even after a hang or a crash, whatever the log holds.
    checkStands(QString::fromUtf8(errors));
    if (failures) std::fputs(errors.constData(), stderr);

    if (bareFolder) {
        // The harness line may be the first of the output or follow a line break.
        if (!output.contains(QLatin1String("\nFAIL integration harness: ")) && !output.startsWith(QLatin1String("FAIL integration harness: ")))
            fail("no failed harness check");
        if (!output.split('\n').contains(QLatin1String("Integrated checks 0/1"))) fail("no summary line \"Integrated checks 0/1\"");
        // The suite must not have created docs while ending at its first step.
        if (QFileInfo::exists(work + "/docs")) fail("the suite created docs/");
        return verdict(args);
    }

    if (featuresBare) {
        // Without docs/evidence the features suite must report its harness fault and still print a
        // summary.
        static const QRegularExpression harness("^FAIL feature harness: .+$", QRegularExpression::MultilineOption);
        if (!harness.match(output).hasMatch()) fail("no failed harness check");
        if (!QRegularExpression("^SVG/tree tests: \\d+/\\d+$", QRegularExpression::MultilineOption).match(output).hasMatch())
            fail("no summary line");
        // A close question would have stopped the quit and been reported as an unexpected alert.
        if (output.contains(QLatin1String("unexpected alert: "))) fail("a question held up the quit");
        return verdict(args);
    }
    const QString evidence = work + "/docs/evidence/";
    if (withoutSample) {
        checkUIWithoutSample(evidence);
        return verdict(args);
    }
    QFile reportFile(evidence + suite->report);
    QJsonObject report;
    if (!reportFile.open(QIODevice::ReadOnly)) {
        fail("no report " + suite->report);
    } else {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(reportFile.readAll(), &error);
        // A report that cannot be parsed leaves report empty, so the key check below fails too.
        if (!document.isObject()) fail("the report is not a JSON object: " + error.errorString());
        report = document.object();
        QStringList expected = suite->reportKeys;
        expected.sort();
        if (sortedKeys(report) != expected) fail("report keys: " + sortedKeys(report).join(", "));
        // "at" must be a UTC time with a four-digit year, written with T and Z.
        if (!QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(report.value("at").toString()).hasMatch())
            fail("\"at\" is not an ISO 8601 UTC time");
    }
    if (suite->name == QLatin1String("integration") && !bareFolder) {
        // With a bus the events go over it, as a script sends them; without one the suite says so.
        const QString channel = busAddress.isEmpty() ? "AppleEvent channel: in-process, no session bus"
                                                     : "AppleEvent channel: session bus";
        // The whole line must be in the output, naming the channel that matches whether a bus was
        // started.
        if (!output.split('\n').contains(channel)) fail("no line \"" + channel + "\"");
    }
    if (appleEvents) {
        // The Apple-event run takes its allow-list entries under "appleevent", not under
        // "integration".
        checkAppleEventRecords(report, output, source, allowedFailures(source + "/tests/selftest/allowed-failures.txt", "appleevent"));
        return verdict(args);
    }
    // The performance report has no "checks" key, so only the suites that record checks get here.
    if (report.contains("checks"))
        checkRecords(*suite, report, output, allowedFailures(source + "/tests/selftest/allowed-failures.txt", suite->name));
    if (report.contains("measurements")) checkMeasurements(report, output);
    if (suite->name == QLatin1String("ui")) checkUIReport(report, output, evidence);

    // Pictures are checked for content first; a missing one is reported there and skipped by
    // checkDrawnText.
    for (const QString& png : suite->screenshots) checkPicture(evidence + png, png);
    for (const QString& png : suite->textPictures) checkDrawnText(evidence + png, png);
    // A modal dialog nobody asked for ends a suite; the suite names it.
    for (const QString& line : output.split('\n'))
        if (line.contains(QLatin1String("unexpected alert: "))) fail("the suite was stopped by an alert: " + line);
    // The files allowed afterwards: those there before, the report, the screenshots and the
    // suite's other files.
    QSet<QString> allowedNames = before;
    allowedNames.insert(suite->report);
    for (const QString& name : suite->screenshots + suite->otherFiles) allowedNames.insert(name);
    // Any other file the suite wrote into docs/evidence fails.
    for (const QString& name : QDir(evidence).entryList(QDir::Files | QDir::Hidden))
        if (!allowedNames.contains(name)) fail("unexpected file docs/evidence/" + name);

    // Reached with every check done; only timing faults lead verdict to a second run.
    return verdict(args);
}
