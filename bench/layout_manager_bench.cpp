/*
 * Measures the text layout engine against one storage: opening a large text to its first painted
 * screen, typing in its middle with a repaint around the caret, painting random screens with
 * wrapping off and on, and then single-character edits on one very long line. owns names up front
 * every figure this program answers for, and each measurement then goes out through report. All
 * drawing goes into an offscreen image through one painter. The run ends with the process's peak
 * resident memory.
 */
#include "BenchSupport.h"
#include "RealText.h"

#include "platform/text/LayoutManager.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

using namespace korimado;
using namespace korimado::bench;

int main(int argc, char** argv)
{
    if (const std::optional<int> status = korimado::bench::runForEachCorpus()) return *status;
    // The platform plugin is chosen when QGuiApplication is built, so this must be set before it;
    // offscreen lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    owns({"layout_open_to_first_paint_64mib_ms", "layout_paragraphs", "layout_type_and_repaint_p95_ms",
          "layout_paint_screen_p95_ms", "layout_paint_screen_wrapped_p95_ms", "layout_5mb_line_step_max_ms", "peak_rss_mb"});
    TextStorage storage;
    storage.setString(realText(32 * 1024 * 1024));
    Stopwatch open;
    LayoutManager layout(storage);
    QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // The stopwatch spans building the layout and the first draw, so the open figure includes
    // laying out whatever the first screen needs.
    layout.draw(painter, QRectF(0, 0, 1200, 900), QPointF());
    report("layout_open_to_first_paint_64mib_ms", open.ms());
    report("layout_paragraphs", static_cast<double>(layout.paragraphCount()));

    QRandomGenerator rng(3);
    std::vector<double> typing;
    const qsizetype at = storage.length() / 2;
    // The caret's row is measured once before typing. The repaint rectangle runs from y - 450 to y
    // + 450, and the offset 450 - y puts that row in the middle of the 900-high image.
    const qreal y = layout.caretRect(at).top();
    for (int i = 0; i < 500; ++i) {
        Stopwatch s;
        // Each insert lands just after the previous one, at at + i. Every 40th (i = 39, 79, …) is
        // a newline that splits the paragraph; the rest lengthen it.
        storage.replaceCharacters(TextRange(at + i, 0), i % 40 == 39 ? QStringLiteral("\n") : QStringLiteral("x"));
        layout.draw(painter, QRectF(0, y - 450, 1200, 900), QPointF(0, 450 - y));
        typing.push_back(s.ms());
    }
    report("layout_type_and_repaint_p95_ms", percentile(typing, 95));

    for (bool wraps : {false, true}) {
        layout.setWrapWidth(1000);
        layout.setWrapsLines(wraps);
        std::vector<double> paints;
        for (int i = 0; i < 100; ++i) {
            // top stays between 0 and documentHeight - 900, so the whole screen lies inside the
            // document; at a height of 10,000 it falls in [0, 9100).
            const qreal top = rng.bounded(1.0) * (layout.documentHeight() - 900);
            Stopwatch s;
            layout.draw(painter, QRectF(0, top, 1200, 900), QPointF(0, -top));
            paints.push_back(s.ms());
        }
        report(wraps ? "layout_paint_screen_wrapped_p95_ms" : "layout_paint_screen_p95_ms", percentile(paints, 95));
    }

    QString line;
    while (line.size() < scaled(5 * 1024 * 1024)) line += QStringLiteral("token, ");
    storage.setString(line);
    layout.setWrapsLines(false);
    std::vector<double> steps;
    for (int i = 0; i < 50; ++i) {
        const qsizetype pos = rng.bounded(int(storage.length()));
        Stopwatch s;
        const QRectF caret = layout.caretRect(pos);
        storage.replaceCharacters(TextRange(pos, 0), QStringLiteral("y"));
        // The rectangle starts 600 left of the caret, and the offset 600 - caret.left() puts the
        // caret at x 600, the middle of the 1200-wide image.
        layout.draw(painter, QRectF(caret.left() - 600, 0, 1200, 900), QPointF(600 - caret.left(), 0));
        steps.push_back(s.ms());
    }
    // The worst of the 50 steps is reported, not a percentile.
    report("layout_5mb_line_step_max_ms", *std::max_element(steps.begin(), steps.end()));
    report("peak_rss_mb", peakRssMb());
    return finish();
}
