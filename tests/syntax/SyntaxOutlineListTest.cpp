/*
 * Checks that SyntaxOutlineList moves its entries after edits exactly as editPlainly, a model that
 * updates every location one by one, would move them. The list's entries, firstLocation and
 * lastLocation are compared against that model over many random edits. A second test checks that
 * assign replaces the entries and drops the shifts that earlier edits left pending. Each entry is
 * built with a fixed length of 3, so only locations differ from the model.
 */
#include "syntax/SyntaxOutlineList.h"

#include <gtest/gtest.h>

#include <random>

using namespace korimado;

namespace {

std::vector<SyntaxOutlineEntry> entriesAt(const std::vector<qsizetype>& locations)
{
    std::vector<SyntaxOutlineEntry> entries;
    for (qsizetype at : locations) entries.push_back({QStringLiteral("f%1").arg(at), 1, TextRange(at, 3), 1});
    return entries;
}

std::vector<qsizetype> locationsOf(const std::vector<SyntaxOutlineEntry>& entries)
{
    std::vector<qsizetype> out;
    for (const SyntaxOutlineEntry& entry : entries) out.push_back(entry.range.location);
    return out;
}

// What every edit does to the list, written out entry by entry.
void editPlainly(std::vector<qsizetype>& locations, qsizetype start, qsizetype oldEnd, qsizetype change)
{
    // Entries before start stay put, entries inside the replaced span [start, oldEnd) collapse
    // onto start, and entries at or after oldEnd shift by change. For example, start 10, oldEnd 15
    // and change -2 move 12 to 10 and 20 to 18, and leave 5 alone. A pure insertion at an entry's
    // own location moves that entry, because at >= oldEnd holds.
    for (qsizetype& at : locations) {
        if (at >= oldEnd) at += change;
        else if (at >= start) at = start;
    }
}

}  // namespace

TEST(SyntaxOutlineList, MovesEntriesAfterEachEditAsAWalkOverEveryEntryWould)
{
    // The fixed seed makes every round the same on every run, so a failure message naming a round
    // and step can be replayed.
    std::mt19937 random(42);
    for (int round = 0; round < 200; ++round) {
        std::vector<qsizetype> plain;
        qsizetype at = 0;
        const int count = int(random() % 40);
        // Gaps of 0 are possible, so locations never decrease but may repeat, which tests
        // duplicate locations.
        for (int i = 0; i < count; ++i) plain.push_back(at += qsizetype(random() % 50));
        // The 100 extra characters let edits land wholly after the last entry as well.
        qsizetype length = at + 100;
        SyntaxOutlineList list;
        list.assign(entriesAt(plain));
        for (int step = 0; step < 60; ++step) {
            // Inserts, deletions and replacements anywhere, the ends included.
            const qsizetype start = qsizetype(random() % (length + 1));
            // The modulus is at least 1, and removed never exceeds length - start, so length never
            // drops below 0.
            const qsizetype removed = qsizetype(random() % std::min<qsizetype>(length - start + 1, 80));
            // One edit in three inserts nothing, making it a pure deletion, or a no-op when
            // removed is 0 too.
            const qsizetype inserted = random() % 3 == 0 ? 0 : qsizetype(random() % 30);
            const qsizetype change = inserted - removed;
            editPlainly(plain, start, start + removed, change);
            list.textEdited(start, start + removed, change);
            length += change;
            // The list is read on only half of the steps, so several edits can pile up between
            // reads.
            switch (random() % 4) {
            case 0: ASSERT_EQ(locationsOf(list.entries()), plain) << "round " << round << " step " << step; break;
            case 1:
                ASSERT_EQ(list.firstLocation(), plain.empty() ? std::nullopt : std::optional<qsizetype>(plain.front()));
                ASSERT_EQ(list.lastLocation(), plain.empty() ? std::nullopt : std::optional<qsizetype>(plain.back()));
                break;
            default: break;
            }
        }
        ASSERT_EQ(locationsOf(list.entries()), plain) << "round " << round;
        // The rest of each entry stays as the parse made it.
        for (const SyntaxOutlineEntry& entry : list.entries()) EXPECT_EQ(entry.range.length, 3);
    }
}

TEST(SyntaxOutlineList, ANewParseReplacesEntriesAndWhatTheyOwed)
{
    SyntaxOutlineList list;
    list.assign(entriesAt({10, 20, 30}));
    // Inserting 5 characters at 15 moves 20 to 25 and 30 to 35, and leaves 10 where it is.
    list.textEdited(15, 15, 5);
    EXPECT_EQ(list.lastLocation(), 35);
    // The new entries stand as given: the earlier shift does not carry over to them.
    list.assign(entriesAt({1, 2}));
    EXPECT_EQ(locationsOf(list.entries()), (std::vector<qsizetype>{1, 2}));
    list.textEdited(0, 0, 1);
    EXPECT_EQ(locationsOf(list.entries()), (std::vector<qsizetype>{2, 3}));
    // An edit after assigning nothing leaves the list empty, and the first location stays unset.
    list.assign({});
    list.textEdited(0, 0, 4);
    EXPECT_TRUE(list.entries().empty());
    EXPECT_EQ(list.firstLocation(), std::nullopt);
}
