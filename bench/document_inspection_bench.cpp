// Document inspection of a large mixed text (the inspector runs it off the main thread).
#include "BenchSupport.h"
#include "RealText.h"

#include "document/DocumentInspection.h"

using namespace korimado;
using namespace korimado::bench;

int main()
{
    // When runForEachCorpus yields a status, main returns it at once and none of the measuring
    // below runs.
    if (const std::optional<int> status = korimado::bench::runForEachCorpus()) return *status;
    owns({"document_inspection_16mib_ms", "character_count_16mib_ms"});
    // Before scaling, 8 Mi UTF-16 code units take 16 MiB, the size the figure names carry.
    const QString text = realText(scaled(8 * 1024 * 1024));
    Stopwatch sw;
    const DocumentInspection inspection = DocumentInspection::inspect(text, {0, 1000}, {}, std::nullopt, 80);
    report("document_inspection_16mib_ms", sw.ms());
    Stopwatch count;
    const qsizetype characters = DocumentInspection::characterCount(text);
    report("character_count_16mib_ms", count.ms());
    // The separate count must match the inspection's own, so a fast but wrong inspection is
    // flagged through lost instead of passing as a time.
    if (characters != inspection.characters) lost("document_inspection_16mib_ms", "the inspection counted wrong");
    return finish();
}
