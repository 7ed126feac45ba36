/*
 * Times a TextStorage holding real text of 32 Mi UTF-16 units, scaled: the initial setString, 2000
 * one-character inserts at random positions (95th percentile in µs), taking a snapshot and
 * flattening it to one string. When runForEachCorpus returns a status, the program returns it and
 * none of this runs.
 */
#include "BenchSupport.h"
#include "RealText.h"

#include "platform/text/TextStorage.h"

#include <QRandomGenerator>

using namespace korimado;
using namespace korimado::bench;

int main()
{
    if (const std::optional<int> status = korimado::bench::runForEachCorpus()) return *status;
    owns({"storage_set_string_64mib_ms", "storage_insert_char_p95_us", "storage_snapshot_ms", "snapshot_flatten_ms"});
    const QString text = realText(scaled(32 * 1024 * 1024));  // 64 MiB of UTF-16
    TextStorage storage;
    Stopwatch load;
    storage.setString(text);
    report("storage_set_string_64mib_ms", load.ms());

    // A fixed seed of 1 gives the same insert positions on every run.
    QRandomGenerator rng(1);
    std::vector<double> samples;
    for (int i = 0; i < 2000; ++i) {
        // Positions are drawn from 0 to length minus one, re-read after each insert.
        const qsizetype at = rng.bounded(int(storage.length()));
        Stopwatch edit;
        storage.replaceCharacters(TextRange(at, 0), QStringLiteral("x"));
        samples.push_back(edit.us());
    }
    report("storage_insert_char_p95_us", percentile(samples, 95));

    Stopwatch snap;
    const TextSnapshot s = storage.snapshot();
    report("storage_snapshot_ms", snap.ms());
    Stopwatch flat;
    const QString all = s.string();
    report("snapshot_flatten_ms", flat.ms());
    // A flattened snapshot whose length differs from the storage's loses the figure.
    if (all.size() != storage.length()) lost("snapshot_flatten_ms", "the flattened snapshot has the wrong length");
    return finish();
}
