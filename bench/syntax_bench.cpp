// Whole-text tokenizing with the built-in languages.
#include "BenchSupport.h"
#include "RealText.h"

#include "editor/EditorTextView.h"
#include "platform/text/TextStorage.h"
#include "document/KoriDocument.h"
#include "syntax/SyntaxHighlighter.h"
#include "syntax/SyntaxModel.h"
#include "syntax/SyntaxLanguage.h"
#include "syntax/SyntaxParser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <limits>

using namespace korimado;

namespace {

// Plausible C: functions, comments, strings, numbers and types, every block a little different.
QString generateC(qsizetype units)
{
    // Blocks are appended until the text reaches units and then cut back, so the last block
    // overshoots by less than one block; the extra 1024 of capacity is room for that overshoot.
    QString text;
    text.reserve(units + 1024);
    // Each block differs by its index. For i = 300 it gives compute_300, the hex constant 0x12c
    // (300 % 4096 in base 16) and 9.5e-3 (300 % 97 is 9).
    for (int i = 0; text.size() < units; ++i) {
        text += QStringLiteral("/* Block %1: computes the running total.\n * Second line of the comment. */\n"
                               "static int compute_%1(const Buffer *buffer, size_t count) {\n"
                               "    int total = 0; // running \"total\"\n"
                               "    for (size_t i = 0; i < count; ++i) {\n"
                               "        total += buffer->values[i] * 0x%2 + %3.5e-3;\n"
                               "        if (total > 1024) { printf(\"overflow at %zu\\n\", i); return -1; }\n"
                               "    }\n"
                               "    char c = 'x';\n"
                               "    return total + (int)c;\n"
                               "}\n\n")
                    .arg(i)
                    .arg(i % 4096, 0, 16)
                    .arg(i % 97);
    }
    // The result is exactly units long and may end in the middle of a comment, string or function.
    text.truncate(units);
    return text;
}

// Built like generateC, with headings, links, lists, a quotation, a fenced block, a setext heading
// and an HTML comment, numbered by %1.
QString generateMarkdown(qsizetype units)
{
    QString text;
    text.reserve(units + 1024);
    for (int i = 0; text.size() < units; ++i) {
        text += QStringLiteral("## Section %1\n\n"
                               "Some paragraph text with `inline code` and a [link](https://example.com/%1) in it, "
                               "followed by more words to fill the line.\n\n"
                               "- first item\n- second item with **bold** text\n1. numbered\n\n"
                               "> A quotation line.\n\n"
                               "```\nlet x = %1;\n```\n\n"
                               "Setext heading %1\n---------\n\n<!-- note %1 -->\n\n")
                    .arg(i);
    }
    // The result is exactly units long, possibly cut inside a construct.
    text.truncate(units);
    return text;
}

// Parses the whole text bench::repeats(3) times and reports the median in ms; the first parse with
// no tokens reports the figure lost instead.
void timeParse(const char* figure, const QString& text, const SyntaxLanguage& language)
{
    std::vector<double> samples;
    for (int run = 0; run < bench::repeats(3); ++run) {
        bench::Stopwatch watch;
        // An explicit token limit of a quarter of int's maximum is passed here, unlike
        // timeDefaultParse, which takes the parser's default.
        const SyntaxParser::Result result = SyntaxParser::parse(text, language, std::numeric_limits<int>::max() / 4);
        samples.push_back(watch.ms());
        if (result.tokens.empty()) return bench::lost(figure, "the parse found no tokens");
    }
    bench::report(figure, bench::percentile(samples, 50));
}

// The highlighter's full parse of a whole document: the default token limit, the outline of
// the whole text, one time budget.
double timeDefaultParse(const QString& text, const SyntaxLanguage& language, bool* truncated)
{
    std::vector<double> samples;
    for (int run = 0; run < bench::repeats(3); ++run) {
        bench::Stopwatch watch;
        const SyntaxParser::Result result = SyntaxParser::parse(text, language);
        samples.push_back(watch.ms());
        *truncated = result.truncated;
    }
    // truncated is overwritten on every run, so the caller sees only the last run's flag.
    return bench::percentile(samples, 50);
}

// A linear search by id; an id no built-in language has falls back to plain, so the figure would
// then time plain text without saying so.
const SyntaxLanguage& builtIn(const char* id)
{
    for (const SyntaxLanguage& language : SyntaxLanguage::builtIn()) {
        if (language.id == QLatin1String(id)) return language;
    }
    return SyntaxLanguage::plain();
}

// Runs a nested event loop that checks done every 2 ms and quits once it holds or timeoutMs has
// passed; the timeout is only checked on those ticks.
bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs) loop.quit();
    });
    poll.start(2);
    // When done already holds, no loop is entered at all.
    if (!done()) loop.exec();
    // The result is done() itself, so it is false exactly when the wait ended on the timeout.
    return done();
}

// An edit in the middle of a 64 MiB text (32 Mi UTF-16 units) shown in an editor: once the new
// parse and the view's own tokens around the edit are in, the time to colour the visible part, and
// the same with the paint of the screen that follows.
void benchVisibleHighlight(const SyntaxLanguage& c)
{
    const qsizetype units = bench::scaled(32 * 1024 * 1024);
    KoriDocument document;
    document.storage().setString(generateC(units));
    TextStorage* storage = &document.storage();
    EditorTextView editor(document.sharedStorage());
    editor.resize(1180, 760);
    editor.show();
    // applied counts every tokensChanged from the model, and each edit waits for it to rise past
    // its value before the edit.
    SyntaxModel& model = SyntaxModel::of(document);
    model.setLanguage(c.id);
    SyntaxHighlighter highlighter(&editor, model);
    int applied = 0;
    QObject::connect(&model, &SyntaxModel::tokensChanged, [&] { ++applied; });
    const qsizetype middle = units / 2;
    // The caret and the scroll go to the middle, so the visible part is the text around each edit;
    // processEvents lets the view lay out and paint before the loop.
    editor.setSelectedRange({middle, 0});
    editor.scrollRangeToVisible({middle, 0});
    QApplication::processEvents();

    std::vector<double> colouring;
    std::vector<double> withPaint;
    // An offscreen target of the viewport's size, so the paint can be timed without a screen.
    QImage image(editor.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const auto lose = [](const char* why) {
        bench::lost("visible_highlight_ms", why);
        bench::lost("visible_highlight_with_paint_ms", why);
    };
    // Each pass inserts one "x" at middle; the text grows by one unit per edit, so middle stays
    // inside it.
    for (int edit = 0; edit < bench::repeats(6); ++edit) {
        const int before = applied;
        // Both counts are taken before the edit, so the wait below only accepts a viewport parse
        // started by this edit.
        const int viewports = highlighter.viewportParseCount();
        const int viewportEdits = highlighter.viewportEditParseCount();
        storage->replaceCharacters({middle, 0}, QStringLiteral("x"));
        // Asks the model for a parse of the edited text; its result arrives through tokensChanged.
        model.schedule();
        if (!spinUntil([&] { return applied > before; }, 60000)) return lose("no parse result in 60 s");
        // The view's tokens come from its own parse of the window or, after a key, from the parse
        // around the edit and the slices that follow it.
        if (model.resultWasTruncated()
            && !spinUntil([&] { return (highlighter.viewportParseCount() > viewports || highlighter.viewportEditParseCount() > viewportEdits)
                                       && !highlighter.viewportPending() && highlighter.viewportRange().contains(middle)
                                       && !highlighter.viewportTokens().empty(); }, 60000))
            return lose("the view's own tokens around the edit did not come in 60 s");
        // The predicate is never true, so this just runs events for about 50 ms and lets queued
        // work settle before timing.
        spinUntil([] { return false; }, 50);
        bench::Stopwatch watch;
        highlighter.applyVisibleTokens();
        colouring.push_back(watch.ms());
        editor.viewport()->render(&image);
        // This reads the same stopwatch, so the paint figure includes the colouring time.
        withPaint.push_back(watch.ms());
    }
    // The samples are dropped and both figures lost when the view painted no range.
    if (highlighter.paintedRange().isEmpty()) return lose("nothing was painted");
    bench::report("visible_highlight_ms", bench::percentile(colouring, 50));
    bench::report("visible_highlight_with_paint_ms", bench::percentile(withPaint, 50));
}

}  // namespace

int main(int argc, char** argv)
{
    // An offscreen platform is used unless one is set, so the benchmark needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The small texts of a short run are cut short by the token limit as the large ones are.
    if (bench::shortRun()) qputenv("KORIMADO_SYNTAX_TOKEN_LIMIT", "7500");
    QApplication app(argc, argv);
    // The figures this program accounts for; each is later either reported or lost.
    bench::owns({"parse_c_1mib_ms", "parse_c_10mib_ms", "parse_markdown_10mib_ms", "parse_c_64mib_default_limit_ms",
                 "visible_highlight_ms", "visible_highlight_with_paint_ms", "parse_c_real_20mb_default_limit_ms",
                 "outline_c_real_20mb_ms"});
    constexpr qsizetype mib = 1024 * 1024;
    const SyntaxLanguage& c = builtIn("c");
    timeParse("parse_c_1mib_ms", generateC(bench::scaled(mib)), c);
    timeParse("parse_c_10mib_ms", generateC(bench::scaled(10 * mib)), c);
    timeParse("parse_markdown_10mib_ms", generateMarkdown(bench::scaled(10 * mib)), builtIn("markdown"));
    {
        bool truncated = false;
        // 64 * mib / 2 UTF-16 units is 64 MiB. The figure is only reported when the default limit
        // cut the parse short, since that cut is what it times.
        const double ms = timeDefaultParse(generateC(bench::scaled(64 * mib / 2)), c, &truncated);
        if (truncated) bench::report("parse_c_64mib_default_limit_ms", ms);
        else bench::lost("parse_c_64mib_default_limit_ms", "the parse was not cut short by the token limit");
    }
    {
        // The machine's own headers as one large C file, as the highlighter meets it when it opens.
        const QString real = QString::fromUtf8(bench::realCSource(bench::scaled(20 * 1000 * 1000)));
        bool truncated = false;
        // Reported whether or not the parse was cut short.
        bench::report("parse_c_real_20mb_default_limit_ms", timeDefaultParse(real, c, &truncated));
        std::vector<double> samples;
        bool found = true;
        for (int run = 0; run < bench::repeats(3); ++run) {
            bench::Stopwatch watch;
            // found holds only the last run's result.
            found = !SyntaxParser::outline(real, c).empty();
            samples.push_back(watch.ms());
        }
        if (found) bench::report("outline_c_real_20mb_ms", bench::percentile(samples, 50));
        else bench::lost("outline_c_real_20mb_ms", "no outline entry found");
    }
    benchVisibleHighlight(c);
    return bench::finish();
}
