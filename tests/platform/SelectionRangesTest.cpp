#include "platform/text/SelectionRanges.h"

#include <gtest/gtest.h>

#include <string>

using namespace korimado;

namespace {

using List = QVector<TextRange>;

// A list of very many is judged in parts at once: what an edit leaves is kept as it is (shared,
// not copied) and a fault on the seam between two parts, or at either end, is mended as in a
// short list.
TEST(SelectionRangesTest, LongListsAreKeptOrMendedAsShortOnes)
{
    const qsizetype count = 400'000;
    const qsizetype length = 4 * count + 8;
    List selections;
    for (qsizetype i = 0; i < count; ++i) selections.append(TextRange(4 * i + 1, 1 + i % 2));
    const List kept = caretsKept(selections, length);
    EXPECT_EQ(kept.constData(), selections.constData());

    // The last past the end: clamped.
    List past = selections;
    past[count - 1].length = length;
    List clamped = selections;
    clamped[count - 1] = TextRange::fromBounds(selections[count - 1].location, length);
    EXPECT_EQ(caretsKept(past, length), clamped);

    for (const qsizetype at : {qsizetype(1), count / 8, count / 8 + 1, count / 2, count - 1}) {
        SCOPED_TRACE(at);
        // Two swapped: sorted again.
        List swapped = selections;
        std::swap(swapped[at - 1], swapped[at]);
        EXPECT_EQ(caretsKept(swapped, length), selections);
        // One reaching into the next: the two become one.
        List reaching = selections;
        reaching[at - 1].length = 4;
        List merged = selections;
        merged[at - 1] = TextRange::fromBounds(selections[at - 1].location, selections[at].end());
        merged.remove(at);
        EXPECT_EQ(caretsKept(reaching, length), merged);
        // A caret among them: carets among several stay apart, the list as it is.
        List withCaret = selections;
        withCaret[at] = TextRange(selections[at].location, 0);
        EXPECT_EQ(caretsKept(withCaret, length).constData(), withCaret.constData());
    }
}

}  // namespace
