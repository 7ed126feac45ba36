/*
 * Tracks the figures a benchmark prints, decides its exit status, and supplies the sizes, test
 * text and system readings the benchmarks use. report() records each printed name in one set,
 * owns() records the expected names in another, and lost() marks a failure. finish() compares the
 * two sets, so it must run after every report.
 */
#include "BenchSupport.h"

#include "app/ApplicationIdentity.h"

#include <QFile>

#include <set>
#include <string>

namespace korimado::bench {

namespace {

// Every benchmark is the program as far as its identity goes; set before its main runs.
[[maybe_unused]] const bool configured = (Bundle::configure(applicationBundleConfiguration()), true);

std::set<std::string>& owned()
{
    static std::set<std::string> figures;
    return figures;
}

std::set<std::string>& reported()
{
    static std::set<std::string> figures;
    return figures;
}

// Set by lost() and never cleared: one lost figure fails finish() even if that figure was reported
// later.
bool anyLost = false;

}  // namespace

void report(const char* name, double value)
{
    reported().insert(name);
    std::printf("%s: %.3f\n", name, value);
    std::fflush(stdout);
}

void owns(std::initializer_list<const char*> figures)
{
    for (const char* figure : figures) owned().insert(figure);
    if (shortRun()) std::fprintf(stderr, "a short run: its figures are of smaller inputs, for checking only\n");
}

void lost(const char* figure, const char* why)
{
    anyLost = true;
    std::fprintf(stderr, "figure %s not measured: %s\n", figure, why);
    std::fflush(stderr);
}

int finish()
{
    bool missing = anyLost;
    for (const std::string& figure : owned()) {
        if (reported().count(figure)) continue;
        std::fprintf(stderr, "figure %s was never reported\n", figure.c_str());
        missing = true;
    }
    std::fflush(stderr);
    return missing ? 1 : 0;
}

bool shortRun()
{
    static const bool on = !qEnvironmentVariableIsEmpty("KORIMADO_BENCH_SHORT");
    return on;
}

qsizetype scaled(qsizetype size, qsizetype minimum)
{
    // A short run keeps sizes up to minimum whole and shrinks larger ones to a sixteenth, never
    // below minimum: with the default 4096, 2,600,000 becomes 162,500 and 1,000 stays 1,000.
    return shortRun() ? std::max(std::min(size, minimum), size / 16) : size;
}

int repeats(int count)
{
    return shortRun() ? 1 : count;
}

QString generateMixedText(qsizetype units, bool emoji)
{
    units = scaled(units);
    static const char16_t* const japanese[] = {
        u"吾輩は猫である。名前はまだ無い。",
        u"どこで生れたかとんと見当がつかぬ。",
        u"何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。",
        u"カタカナとひらがな、そして漢字が混ざった行です。",
    };
    static const char* const ascii[] = {
        "int main(int argc, char** argv) { return run(argc, argv); }",
        "The quick brown fox jumps over the lazy dog 0123456789.",
        "    for (size_t i = 0; i < items.size(); ++i) total += items[i];",
        "// A comment line with some words in it.",
    };
    QString text;
    text.reserve(units + 256);
    quint32 seed = 12345;
    // A fixed seed and linear congruential step make the text the same in every run; the shift
    // drops the low bits, which repeat with short periods.
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    while (text.size() < units) {
        const quint32 r = next();
        switch (r % 3) {
        case 0: text += QString::fromUtf16(japanese[(r >> 4) % 4]); break;
        case 1: text += QString::fromLatin1(ascii[(r >> 4) % 4]); break;
        default:
            text += QString::fromLatin1(ascii[(r >> 4) % 4]).left(20);
            text += QString::fromUtf16(japanese[(r >> 6) % 4]);
            if (emoji) text += QString::fromUtf16(u"😀👍🏽");
            break;
        }
        text += QChar('\n');
    }
    // The last line appended runs past units, so the text is cut back to exactly units.
    text.truncate(units);
    return text;
}

double peakRssMb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // The line reads like "VmHWM:   5120 kB": the first word after the label is in
            // kibibytes, so 5120 gives 5.0.
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

double loadAverage()
{
    QFile f("/proc/loadavg");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.readAll().split(' ').value(0).toDouble();
}

}  // namespace korimado::bench
