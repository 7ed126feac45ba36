// Many carets in one editor: the cost of one typed key (the edit, its undo record and the repaint)
// and of one paint of the screen, at 1,000 and at 100,000 carets, and their ratio. The peer is the
// same key and paint with one caret: with the paint bounded by what is shown, only the edit itself
// may grow with the carets (about 100 times for 100 times the carets, never more).
#include "BenchSupport.h"
#include "RealText.h"

#include "editor/EditorTextView.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/TextStorage.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <vector>

using namespace korimado;
using namespace korimado::bench;

namespace {

struct Cost {
    double keyMs = 0;
    double paintMs = 0;
};

void paintNow(QWidget* widget)
{
    static QImage image;
    if (image.size() != widget->size()) image = QImage(widget->size(), QImage::Format_ARGB32_Premultiplied);
    widget->render(&image);
}

// A caret at the start of each of the first `carets` lines (spread over the text when it has more).
Cost measure(const QString& text, qsizetype carets)
{
    auto storage = std::make_shared<TextStorage>();
    storage->setString(text);
    UndoManager undo;
    EditorTextView view(storage);
    view.setUndoManager(&undo);
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();

    std::vector<qsizetype> starts{0};
    for (qsizetype i = text.indexOf(u'\n'); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'\n', i + 1))
        starts.push_back(i + 1);
    const qsizetype step = std::max<qsizetype>(1, static_cast<qsizetype>(starts.size()) / carets);
    std::vector<TextRange> ranges;
    for (size_t i = 0; i < starts.size() && static_cast<qsizetype>(ranges.size()) < carets; i += step)
        ranges.push_back({starts[i], 0});
    view.setEditingSelections(ranges, false);
    // The middle of the text on screen, with carets on every line shown.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    paintNow(view.viewport());

    Cost cost;
    const int rounds = repeats(5);
    std::vector<double> keys;
    std::vector<double> paints;
    for (int round = 0; round < rounds; ++round) {
        const Stopwatch key;
        view.insertText(QStringLiteral("x"));
        paintNow(view.viewport());
        keys.push_back(key.ms());
        undo.closeAutomaticGroup();
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        paintNow(view.viewport());
        const Stopwatch paint;
        view.viewport()->update();
        paintNow(view.viewport());
        paints.push_back(paint.ms());
    }
    cost.keyMs = percentile(keys, 50);
    cost.paintMs = percentile(paints, 50);
    return cost;
}

struct Matches {
    qsizetype count = 0;
    double keyMs = 0;
    double backspaceMs = 0;
    double undoMs = 0;
    // The main thread's own processor time in each: the work a stand is weighed by.
    double keyCpuMs = 0;
    double backspaceCpuMs = 0;
    double undoCpuMs = 0;
};

// Matches of "e" all over the text selected, as 一致箇所をすべて選択 leaves them, `selections` of them;
// then a typed key, Backspace and the undo of the Backspace, each with the repaint that follows it.
Matches measureMatches(const QString& text, qsizetype selections)
{
    auto storage = std::make_shared<TextStorage>();
    storage->setString(text);
    UndoManager undo;
    EditorTextView view(storage);
    view.setUndoManager(&undo);
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();
    std::vector<TextRange> all;
    for (qsizetype at = text.indexOf(u'e'); at >= 0; at = text.indexOf(u'e', at + 1)) all.push_back({at, 1});
    const size_t step = std::max<size_t>(1, all.size() / size_t(selections));
    std::vector<TextRange> ranges;
    for (size_t i = 0; i < all.size() && ranges.size() < size_t(selections); i += step) ranges.push_back(all[i]);
    view.setEditingSelections(ranges, false);
    paintNow(view.viewport());

    Matches m;
    m.count = static_cast<qsizetype>(ranges.size());
    const auto timed = [&](const auto& action, double& cpuMs) {
        const Stopwatch watch;
        const ThreadCpuStopwatch cpu;
        action();
        paintNow(view.viewport());
        cpuMs = cpu.ms();
        return watch.ms();
    };
    m.keyMs = timed([&] { view.insertText(QStringLiteral("x")); }, m.keyCpuMs);
    undo.closeAutomaticGroup();
    m.backspaceMs = timed([&] { view.deleteBackward(); }, m.backspaceCpuMs);
    undo.closeAutomaticGroup();
    m.undoMs = timed([&] { undo.undo(); }, m.undoCpuMs);
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    owns({"carets_1_key_ms", "carets_1_paint_ms", "carets_1000_key_ms", "carets_1000_paint_ms", "carets_100000_key_ms",
          "carets_100000_paint_ms", "carets_key_ratio_100000_to_1000", "carets_paint_ratio_100000_to_1000",
          "matches_16mib_count", "matches_16mib_key_ms", "matches_16mib_backspace_ms", "matches_16mib_undo_ms",
          "matches_64mib_count", "matches_64mib_key_ms", "matches_64mib_backspace_ms", "matches_64mib_undo_ms", "matches_16mib_key_main_cpu_ms", "matches_16mib_backspace_main_cpu_ms",
          "matches_16mib_undo_main_cpu_ms", "matches_64mib_key_main_cpu_ms", "matches_64mib_backspace_main_cpu_ms",
          "matches_64mib_undo_main_cpu_ms",
          "matches_key_ratio_64_to_16mib"});
    // Over 100,000 lines of real text, so that every caret has a line of its own.
    const QString text = realText(8 * 1024 * 1024);
    const qsizetype many = 100'000;
    const Cost one = measure(text, 1);
    const Cost some = measure(text, 1'000);
    const Cost all = measure(text, many);
    report("carets_1_key_ms", one.keyMs);
    report("carets_1_paint_ms", one.paintMs);
    report("carets_1000_key_ms", some.keyMs);
    report("carets_1000_paint_ms", some.paintMs);
    report("carets_100000_key_ms", all.keyMs);
    report("carets_100000_paint_ms", all.paintMs);
    report("carets_key_ratio_100000_to_1000", some.keyMs > 0 ? all.keyMs / some.keyMs : 0);
    report("carets_paint_ratio_100000_to_1000", some.paintMs > 0 ? all.paintMs / some.paintMs : 0);
    double quarter = 0;
    double whole = 0;
    // In the largest file opened (64 MiB), as many selections as "the" has in the text that stood
    // 4–7 s at a key; in a quarter of it, a quarter of them. A key costs in proportion to them:
    // about 4 times for 4 times the selections.
    for (const qsizetype mib : {16, 64}) {
        const Matches m = measureMatches(realText(scaled(mib * 1024 * 1024)), scaled(863'542 * mib / 64, 1000));
        const QByteArray name = "matches_" + QByteArray::number(mib) + "mib_";
        report((name + "count").constData(), double(m.count));
        report((name + "key_ms").constData(), m.keyMs);
        report((name + "backspace_ms").constData(), m.backspaceMs);
        report((name + "undo_ms").constData(), m.undoMs);
        report((name + "key_main_cpu_ms").constData(), m.keyCpuMs);
        report((name + "backspace_main_cpu_ms").constData(), m.backspaceCpuMs);
        report((name + "undo_main_cpu_ms").constData(), m.undoCpuMs);
        (mib == 16 ? quarter : whole) = m.keyMs;
    }
    report("matches_key_ratio_64_to_16mib", quarter > 0 ? whole / quarter : 0);
    return finish();
}
