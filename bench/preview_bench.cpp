// The preview engines: the Markdown page of 1 MiB (beside the library's own HTML of the same
// source, parsed whole on one thread, in the same run), the status-line statistics of 64 MiB of the
// machine's own text (cold, then a caret move warm), token counts of 1 MiB of it, and sanitising an
// SVG of 10,000 elements; a 64 MiB file of the machine's text counted by blocks, whole and after an
// edit, and in one pass on one thread (tokens per processor second), with editor_bench's repeated
// lines beside it, which a cache learns. With Node and the tiktoken package present
// (KORIMADO_TIKTOKEN_DIR names the package folder), the package's own count of the same texts is
// timed beside ours; without it the peer is reported missing.
#include "BenchSupport.h"
#include "RealText.h"
#include "../tests/support/PlainMerge.h"

#include "document/TextCodec.h"
#include "document/TextFormat.h"
#include "platform/foundation/Bundle.h"
#include "preview/LocalTokenizer.h"
#include "preview/Markdown.h"
#include "preview/SVGPreview.h"
#include "preview/TextStatisticsEngine.h"
#include "preview/TokenBlocks.h"
#include "preview/PreTokenizer.h"
#include "preview/TokenRankTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

#include <sys/resource.h>
#include <time.h>

using namespace korimado;
using namespace korimado::bench;

namespace {

constexpr qsizetype oneMiB = 1024 * 1024;

double threadCpuMs();

// Processor seconds of every thread of this process so far: the block count runs on several.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// About `bytes` of UTF-8, as the file would be on disk.
QString markdownDocument(qsizetype bytes)
{
    static const char* const blocks[] = {
        "# Heading one\n\nA paragraph with *emphasis*, **strong** text, `code` and a [link](https://example.com).\n\n",
        "## 表と一覧\n\n| 名前 | 値 | 備考 |\n|---|---:|:---:|\n| りんご | 120 | 赤い |\n| みかん | 80 | ~~高い~~ |\n\n",
        "- [x] 済んだ作業\n- [ ] 残りの作業 https://example.org\n  - 入れ子の項目\n\n",
        "```cpp\nint main() { return 0; }\n```\n\n> 引用の行です。吾輩は猫である。\n\n",
        "1. first\n2. second\n3. third\n\n---\n\n",
    };
    QString text;
    for (qsizetype i = 0, size = 0; size < bytes; ++i) {
        text += QString::fromUtf8(blocks[i % 5]);
        size += static_cast<qsizetype>(std::strlen(blocks[i % 5]));
    }
    return text;
}

QString svgDocument(int elements)
{
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                 "viewBox=\"0 0 1000 1000\">\n<defs><linearGradient id=\"g\"><stop offset=\"0\" "
                                 "stop-color=\"#f00\"/></linearGradient></defs>\n");
    for (int i = 3; i < elements; i += 3) {
        svg += QStringLiteral("<g transform=\"translate(%1 %2)\"><rect width=\"8\" height=\"8\" fill=\"url(#g)\" "
                              "onclick=\"x()\"/><circle r=\"3\" cx=\"4\" cy=\"4\" stroke=\"#000\"/></g>\n")
                   .arg(i % 1000)
                   .arg(i / 1000);
    }
    return svg + QStringLiteral("</svg>\n");
}

// Whether done() came true within a minute.
template <typename Done>
bool spinUntil(Done done)
{
    const Stopwatch limit;
    while (!done() && limit.ms() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

void benchStatistics()
{
    const QString text = realText(scaled(32 * oneMiB));
    TextFormat format;
    format.encoding = TextEncoding::utf8;
    TextStatisticsEngine engine;
    std::optional<TextMetrics> metrics;
    Stopwatch cold;
    engine.request(text, 1, {0, 0}, format, TokenEncoding::off, [&](const TextMetrics& m) { metrics = m; }, {});
    if (!spinUntil([&] { return metrics.has_value(); })) return lost("statistics_64mib_ms", "no statistics in 60 s");
    report("statistics_64mib_ms", cold.ms());

    std::vector<double> samples;
    quint32 seed = 7;
    for (int i = 0; i < 200; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const qsizetype at = static_cast<qsizetype>(seed % static_cast<quint32>(text.size()));
        metrics.reset();
        Stopwatch warm;
        // A selection inside the text, as a caret's always is.
        const qsizetype selected = std::min<qsizetype>(i % 2 ? 0 : 4000, text.size() - at);
        engine.request(text, 1, {at, selected}, format, TokenEncoding::off,
                       [&](const TextMetrics& m) { metrics = m; }, {});
        if (!spinUntil([&] { return metrics.has_value(); }))
            return lost("statistics_selection_p95_ms", "a selection's statistics did not come in 60 s");
        samples.push_back(warm.ms());
    }
    report("statistics_selection_p95_ms", percentile(samples, 95));
}

// The reference counter's own time and count for the text, o200k or cl100k, timed inside Node;
// nothing when the package is not there.
std::optional<std::pair<double, qint64>> referenceCount(const QString& text, TokenEncoding encoding)
{
    const QString package = qEnvironmentVariable("KORIMADO_TIKTOKEN_DIR");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (package.isEmpty() || node.isEmpty() || !QDir(package).exists()) return std::nullopt;
    QTemporaryDir dir;
    QFile sample(dir.filePath(QStringLiteral("sample.txt")));
    if (!sample.open(QIODevice::WriteOnly)) return std::nullopt;
    sample.write(text.toUtf8());
    sample.close();
    const QString script = QStringLiteral(
        "const {createRequire}=require('module');const r=createRequire(process.argv[1]+'/package.json');"
        "const {get_encoding}=r('./tiktoken.cjs');const fs=require('fs');"
        "const t=fs.readFileSync(process.argv[2],'utf8');const e=get_encoding(process.argv[3]);"
        "e.encode_ordinary(t.slice(0,1000));const s=process.hrtime.bigint();const n=e.encode_ordinary(t).length;"
        "const ms=Number(process.hrtime.bigint()-s)/1e6;console.log(ms+' '+n);");
    QProcess process;
    process.start(node, {QStringLiteral("-e"), script, QStringLiteral("--"), package, sample.fileName(), rawValue(encoding)});
    if (!process.waitForFinished(600'000) || process.exitCode() != 0) return std::nullopt;
    const QStringList answer = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (answer.size() != 2) return std::nullopt;
    return std::pair{answer[0].toDouble(), answer[1].toLongLong()};
}

void reportReference(const QString& name, const QString& text, TokenEncoding encoding, qint64 ours)
{
    const auto reference = referenceCount(text, encoding);
    if (!reference) {
        std::printf("%s: peer missing (tiktoken; set KORIMADO_TIKTOKEN_DIR)\n", qPrintable(name));
        return;
    }
    report(qPrintable(name + QStringLiteral("_ms")), reference->first);
    report(qPrintable(name + QStringLiteral("_count")), static_cast<double>(reference->second));
    if (reference->second != ours) std::printf("%s: counts differ, ours %lld\n", qPrintable(name), static_cast<long long>(ours));
}

void benchTokens()
{
    const QString text = realText(oneMiB);
    for (const TokenEncoding encoding : {TokenEncoding::o200k, TokenEncoding::cl100k}) {
        const auto tokenizer = LocalTokenizer::shared(encoding);
        tokenizer->count(text.left(1000), {});
        Stopwatch sw;
        const qint64 n = tokenizer->count(text, [] { return false; });
        const double ms = sw.ms();
        const QString name = QStringLiteral("tokens_%1_1mib").arg(encoding == TokenEncoding::o200k ? QStringLiteral("o200k") : QStringLiteral("cl100k"));
        report(qPrintable(name + QStringLiteral("_ms")), ms);
        report(qPrintable(name + QStringLiteral("_count")), static_cast<double>(n));
        reportReference(name + QStringLiteral("_reference"), text, encoding, n);
    }
}

// A whole text counted by blocks with nothing cached (what opening the file costs), then again
// after one character typed in its middle (what a pause in typing costs), and in one pass on one
// thread, whose processor time gives the tokens per processor second. Every thread starts with
// empty caches: a tokenizer of its own, as a fresh program has.
void countBlocks(const char* name, QString text)
{
    const auto figure = [&](const char* what) { return QStringLiteral("tokens_%1_%2").arg(QLatin1String(name), QLatin1String(what)); };
    const auto tokenizer = std::make_shared<const LocalTokenizer>(TokenEncoding::o200k, std::nullopt);
    TokenBlocks blocks(tokenizer);
    const double cpuBefore = processCpuSeconds();
    Stopwatch full;
    const qint64 n = blocks.count(text, [] { return false; });
    report(qPrintable(figure("full_ms")), full.ms());
    report(qPrintable(figure("full_cpu_s")), processCpuSeconds() - cpuBefore);
    report(qPrintable(figure("full_count")), static_cast<double>(n));
    report(qPrintable(figure("full_blocks")), static_cast<double>(blocks.lastBlocks()));
    text.insert(text.size() / 2, QLatin1Char('x'));
    Stopwatch recount;
    const qint64 edited = blocks.count(text, [] { return false; });
    report(qPrintable(figure("recount_after_edit_ms")), recount.ms());
    report(qPrintable(figure("recount_after_edit_blocks_counted")), static_cast<double>(blocks.lastCounted()));

    // The least of three, each with a tokenizer of its own: on a shared machine the least is the
    // work, the rest is waiting for a processor.
    const auto singlePass = [&](TokenEncoding encoding, const QString& prefix) {
        qint64 whole = 0;
        double cpuSeconds = 0;
        for (int run = 0; run < 3; ++run) {
            const auto single = std::make_shared<const LocalTokenizer>(encoding, std::nullopt);
            const double threadBefore = threadCpuMs();
            whole = single->count(text, [] { return false; });
            const double seconds = (threadCpuMs() - threadBefore) / 1000.0;
            cpuSeconds = run == 0 ? seconds : std::min(cpuSeconds, seconds);
        }
        report(qPrintable(figure(qPrintable(prefix + QStringLiteral("cpu_s")))), cpuSeconds);
        report(qPrintable(figure(qPrintable(prefix + QStringLiteral("mtokens_per_cpu_s")))),
               static_cast<double>(whole) / 1e6 / cpuSeconds);
        reportReference(figure(qPrintable(prefix + QStringLiteral("reference"))), text, encoding, whole);
        return whole;
    };
    const qint64 whole = singlePass(TokenEncoding::o200k, QStringLiteral("single_pass_"));
    if (whole != edited) {
        std::printf("%s: block count %lld differs from the single pass %lld\n", name, static_cast<long long>(edited),
                    static_cast<long long>(whole));
    }
    // The other encoding's pieces and merges differ: its count is checked against the peer too.
    singlePass(TokenEncoding::cl100k, QStringLiteral("single_pass_cl100k_"));
}

using reference::plainMergeCount;

// Every line of the text counted by the tokenizer and by the plain merge of its pieces, in both
// encodings: the lines whose counts differ, which must be none.
void checkAgainstPlainMerge(const char* name, const QString& text)
{
    for (const TokenEncoding encoding : {TokenEncoding::o200k, TokenEncoding::cl100k}) {
        QFile file(Bundle::main().resourcePath() + QStringLiteral("/Tokenizers/") + rawValue(encoding) + QStringLiteral(".tiktoken"));
        const QString figure = QStringLiteral("tokens_%1_%2_lines_unlike_plain_merge").arg(QLatin1String(name), rawValue(encoding));
        if (!file.open(QIODevice::ReadOnly)) return lost(qPrintable(figure), "no rank table");
        const TokenRankTable table = TokenRankTable::parse(file.readAll(), 200'000);
        const PreTokenizer pieces(encoding);
        const auto tokenizer = std::make_shared<const LocalTokenizer>(encoding, std::nullopt);
        std::unordered_map<std::string, qint64> known;
        qint64 unlike = 0;
        for (qsizetype from = 0; from < text.size();) {
            qsizetype end = text.indexOf(QLatin1Char('\n'), from);
            end = end < 0 ? text.size() : end + 1;
            const QStringView line = QStringView(text).sliced(from, end - from);
            from = end;
            qint64 plain = 0;
            qsizetype start = 0;
            for (const qsizetype pieceEnd : pieces.ends(line)) {
                const std::string piece = line.sliced(start, pieceEnd - start).toUtf8().toStdString();
                start = pieceEnd;
                auto found = known.find(piece);
                if (found == known.end()) found = known.emplace(piece, plainMergeCount(table, piece)).first;
                plain += found->second;
            }
            if (start != line.size() || tokenizer->count(line, {}) != plain) ++unlike;
        }
        report(qPrintable(figure), static_cast<double>(unlike));
        if (unlike != 0) lost(qPrintable(figure), "counts unlike the plain merge");
    }
}

// Every file of the corpus counted here and by the reference counter, in both encodings, file by
// file: a total can hide two faults that cancel. The files whose counts differ must be none.
void checkFilesAgainstReference()
{
    const QString package = qEnvironmentVariable("KORIMADO_TIKTOKEN_DIR");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (package.isEmpty() || node.isEmpty() || !QDir(package).exists())
        return lost("tokens_files_unlike_reference", "no reference counter (tiktoken; set KORIMADO_TIKTOKEN_DIR)");
    QTemporaryDir dir;
    QFile all(dir.filePath(QStringLiteral("files")));
    if (!all.open(QIODevice::WriteOnly)) return lost("tokens_files_unlike_reference", "no room for the files");
    const TokenEncoding encodings[] = {TokenEncoding::o200k, TokenEncoding::cl100k};
    std::shared_ptr<const LocalTokenizer> tokenizers[] = {std::make_shared<const LocalTokenizer>(encodings[0], std::nullopt),
                                                          std::make_shared<const LocalTokenizer>(encodings[1], std::nullopt)};
    QStringList paths;
    QByteArray sizes;
    std::vector<qint64> ours[2];
    double cpuSeconds = 0;
    forEachCorpusFile([&](const QString& path, const QByteArray& content) {
        all.write(content);
        sizes += QByteArray::number(content.size()) + '\n';
        paths.push_back(path);
        const QString text = QString::fromUtf8(content);
        for (int e = 0; e < 2; ++e) {
            const double before = threadCpuMs();
            try {
                ours[e].push_back(tokenizers[e]->count(text, {}));
            } catch (CountingError) {
                ours[e].push_back(-1);
            }
            cpuSeconds += (threadCpuMs() - before) / 1000.0;
        }
    });
    all.close();
    QFile sizesFile(dir.filePath(QStringLiteral("sizes")));
    if (!sizesFile.open(QIODevice::WriteOnly) || sizesFile.write(sizes) != sizes.size())
        return lost("tokens_files_unlike_reference", "no room for the sizes");
    sizesFile.close();
    const QString script = QStringLiteral(
        "const {createRequire}=require('module');const r=createRequire(process.argv[1]+'/package.json');"
        "const {get_encoding}=r('./tiktoken.cjs');const fs=require('fs');"
        "const all=fs.readFileSync(process.argv[2]);const sizes=fs.readFileSync(process.argv[3],'utf8').split('\\n');"
        "const es=[get_encoding('o200k_base'),get_encoding('cl100k_base')];let at=0;const out=[];"
        "for(const s of sizes){if(s==='')continue;const t=all.toString('utf8',at,at+Number(s));at+=Number(s);"
        "out.push(es.map(e=>e.encode_ordinary(t).length).join(' '));}"
        "fs.writeFileSync(process.argv[4],out.join('\\n')+'\\n');");
    QProcess process;
    process.start(node, {QStringLiteral("-e"), script, QStringLiteral("--"), package, all.fileName(), sizesFile.fileName(),
                         dir.filePath(QStringLiteral("counts"))});
    if (!process.waitForFinished(3'600'000) || process.exitCode() != 0)
        return lost("tokens_files_unlike_reference", qPrintable(QString::fromUtf8(process.readAllStandardError())));
    QFile countsFile(dir.filePath(QStringLiteral("counts")));
    if (!countsFile.open(QIODevice::ReadOnly)) return lost("tokens_files_unlike_reference", "no counts from the reference");
    const QList<QByteArray> lines = countsFile.readAll().split('\n');
    if (lines.size() < paths.size()) return lost("tokens_files_unlike_reference", "fewer counts than files");
    qint64 unlike[2] = {0, 0};
    qint64 refused[2] = {0, 0};
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QList<QByteArray> theirs = lines[i].split(' ');
        for (int e = 0; e < 2; ++e) {
            const qint64 reference = theirs.value(e).toLongLong();
            if (ours[e][static_cast<std::size_t>(i)] < 0) {
                ++refused[e];
            } else if (ours[e][static_cast<std::size_t>(i)] != reference) {
                if (unlike[e]++ < 10)
                    std::printf("# %s: %s ours %lld, reference %lld\n", qPrintable(rawValue(encodings[e])), qPrintable(paths[i]),
                                static_cast<long long>(ours[e][static_cast<std::size_t>(i)]), static_cast<long long>(reference));
            }
        }
    }
    report("tokens_files_checked", static_cast<double>(paths.size()));
    report("tokens_files_bytes", static_cast<double>(QFileInfo(all).size()));
    report("tokens_files_cpu_s", cpuSeconds);
    for (int e = 0; e < 2; ++e) {
        const QString name = rawValue(encodings[e]);
        report(qPrintable(QStringLiteral("tokens_files_refused_%1").arg(name)), static_cast<double>(refused[e]));
        report(qPrintable(QStringLiteral("tokens_files_unlike_reference_%1").arg(name)), static_cast<double>(unlike[e]));
        if (unlike[e] != 0) lost(qPrintable(QStringLiteral("tokens_files_unlike_reference_%1").arg(name)), "counts unlike the reference");
    }
}

void benchTokenBlocks()
{
    const QString real = QString::fromUtf8(realUtf8(scaled(TextCodec::maximumFileSize)));
    std::printf("# real text: %lld units from %s\n", static_cast<long long>(real.size()), qPrintable(realTextOrigin()));
    countBlocks("64mib", real);
    checkAgainstPlainMerge("64mib", real);
    // The shape the cache learns, beside the real text: a few dozen distinct lines over and over.
    countBlocks("64mib_repeated_lines", generateMixedText(scaled(32 * oneMiB)));
}

// This thread's processor milliseconds: on a shared machine it tells the work from the wait.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The library alone on the same source: parsed whole on one thread through the system's heap,
// the HTML it writes and nothing around it.
double libraryHtmlMs(const QByteArray& utf8)
{
    cmark_gfm_core_extensions_ensure_registered();
    Stopwatch sw;
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, utf8.constData(), std::size_t(utf8.size()));
    cmark_node* document = cmark_parser_finish(parser);
    char* html = cmark_render_html(document, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    cmark_get_default_mem_allocator()->free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return sw.ms();
}

void benchPages()
{
    const QString markdown = markdownDocument(oneMiB);
    const QByteArray utf8 = markdown.toUtf8();
    Markdown::page(markdown);
    libraryHtmlMs(utf8);
    std::vector<double> samples;
    std::vector<double> cpu;
    std::vector<double> library;
    for (int i = 0; i < 5; ++i) {
        const double cpuBefore = threadCpuMs();
        Stopwatch sw;
        const QString page = Markdown::page(markdown);
        samples.push_back(sw.ms());
        cpu.push_back(threadCpuMs() - cpuBefore);
        if (page.isEmpty()) return lost("markdown_page_1mib_ms", "the page came out empty");
        library.push_back(libraryHtmlMs(utf8));
    }
    report("markdown_page_1mib_ms", percentile(samples, 50));
    report("markdown_page_1mib_min_ms", *std::min_element(samples.begin(), samples.end()));
    report("markdown_page_1mib_max_ms", *std::max_element(samples.begin(), samples.end()));
    report("markdown_page_1mib_cpu_ms", percentile(cpu, 50));
    report("markdown_library_html_1mib_ms", percentile(library, 50));
    report("markdown_page_to_library_ratio", percentile(samples, 50) / percentile(library, 50));

    const QString svg = svgDocument(10'000);
    samples.clear();
    for (int i = 0; i < 5; ++i) {
        Stopwatch sw;
        const SVGPreview::Output out = SVGPreview::page(svg);
        samples.push_back(sw.ms());
        if (!out.valid) return lost("svg_page_10k_elements_ms", qPrintable(QStringLiteral("refused: ") + out.note));
    }
    report("svg_page_10k_elements_ms", percentile(samples, 50));
}

}  // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> status = korimado::bench::runForEachCorpus()) return *status;
    QCoreApplication app(argc, argv);
    // Names of parts to run (pages, tokens, blocks, statistics, and files: every file of the corpus
    // checked against the reference counter, only when named); none: all but files.
    const QStringList parts = app.arguments().mid(1);
    if (parts.isEmpty())
        owns({"markdown_page_1mib_ms", "markdown_library_html_1mib_ms", "svg_page_10k_elements_ms", "tokens_o200k_1mib_ms",
              "tokens_cl100k_1mib_ms", "tokens_64mib_full_ms", "tokens_64mib_recount_after_edit_ms", "statistics_64mib_ms",
              "statistics_selection_p95_ms"});
    const auto wanted = [&](const char* part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
    report("load_average_1m", loadAverage());
    if (wanted("pages")) benchPages();
    if (wanted("tokens")) benchTokens();
    if (wanted("blocks")) benchTokenBlocks();
    if (wanted("statistics")) benchStatistics();
    if (parts.contains(QLatin1String("files"))) checkFilesAgainstReference();
    return finish();
}
