// The storage's line table: a full scan of a 64 MiB UTF-16 text, and single-character edits in a
// text of about 1.2 million lines (each edit timed with the storage's own chunk edit).
#include "BenchSupport.h"
#include "RealText.h"

#include "platform/text/LineStarts.h"
#include "platform/text/TextStorage.h"

#include <random>

using namespace korimado;
using namespace korimado::bench;

int main()
{
    if (const std::optional<int> status = korimado::bench::runForEachCorpus()) return *status;
    owns({"line_index_rebuild_64mib_ms", "line_index_update_lines", "line_index_update_p50_ms", "line_index_update_p95_ms",
          "line_index_update_at_start_p95_ms"});
    QString text = realText(scaled(32 * 1024 * 1024));
    std::vector<double> rebuilds;
    // Five fresh line tables are built over the same text, and the median time is reported.
    for (int i = 0; i < 5; ++i) {
        Stopwatch sw;
        const LineStarts lines(text);
        rebuilds.push_back(sw.ms());
        // Fewer than two lines means the scan found no line break. The comma makes the figure lost
        // and returns finish()'s status.
        if (lines.count() < 2) return lost("line_index_rebuild_64mib_ms", "the text has no lines"), finish();
    }
    report("line_index_rebuild_64mib_ms", percentile(rebuilds, 50));

    TextStorage storage(realText(52 * 1024 * 1024));
    report("line_index_update_lines", static_cast<double>(storage.lines().count()));

    std::mt19937 rng(7);
    std::vector<double> updates;
    for (int i = 0; i < 2000; ++i) {
        // The bound is length - 1, so the one-character deletion below always has a character to
        // remove.
        const qsizetype at = std::uniform_int_distribution<qsizetype>(0, storage.length() - 1)(rng);
        Stopwatch sw;
        // Edits cycle through a newline insert, a character insert and a one-character deletion,
        // so each three edits add one unit net.
        if (i % 3 == 0) storage.replaceCharacters({at, 0}, QStringLiteral("\n"));
        else if (i % 3 == 1) storage.replaceCharacters({at, 0}, QStringLiteral("x"));
        else storage.replaceCharacters({at, 1}, QString());
        updates.push_back(sw.ms());
    }
    report("line_index_update_p50_ms", percentile(updates, 50));
    report("line_index_update_p95_ms", percentile(updates, 95));

    // Edits at the very start move every later line.
    std::vector<double> heads;
    for (int i = 0; i < 200; ++i) {
        Stopwatch sw;
        // Odd passes insert an x and even passes a newline, so 100 new lines shift every later
        // line start.
        storage.replaceCharacters({0, 0}, i % 2 ? QStringLiteral("x") : QStringLiteral("\n"));
        heads.push_back(sw.ms());
    }
    report("line_index_update_at_start_p95_ms", percentile(heads, 95));
    // The table updated edit by edit must equal one built fresh from the final text. A mismatch is
    // charged to the update figure.
    if (storage.lines().starts() != LineStarts(storage.string()).starts())
        lost("line_index_update_p95_ms", "the updated line table differs from a fresh one");
    return finish();
}
