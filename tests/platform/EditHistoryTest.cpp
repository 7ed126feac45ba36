// The history beside the storage: edits made without any view are undoable, steps follow the
// storage's transactions, typing announced by one owner coalesces, and replays alternate.
#include "platform/foundation/UndoManager.h"
#include "platform/text/EditHistory.h"
#include "platform/text/TextStorage.h"

#include <gtest/gtest.h>

#include <memory>

using namespace korimado;

namespace {

struct Recorded {
    std::shared_ptr<TextStorage> storage = std::make_shared<TextStorage>(QStringLiteral("hello world"));
    UndoManager undo;
    int steps = 0;

    Recorded()
    {
        storage->history().setDefaultUndoManager(&undo);
        storage->history().didRecordStep = [this] { ++steps; };
    }

    void typeAt(const void* owner, TextRange range, const QString& text)
    {
        typeAt(owner, QVector<TextRange>{range}, QStringList{text});
    }
    // Typing over several ranges at once.
    void typeAt(const void* owner, const QVector<TextRange>& ranges, const QStringList& texts)
    {
        EditHistory::Announcement a;
        a.undoManager = &undo;
        a.owner = owner;
        a.typing = true;
        a.actionName = QStringLiteral("入力");
        storage->history().announce(std::move(a));
        if (ranges.size() == 1) storage->replaceCharacters(ranges.front(), texts.front());
        else storage->replaceCharacters(ranges, texts);
        undo.closeAutomaticGroup();  // one key per event-loop turn
    }
};

}  // namespace

TEST(EditHistory, EditsWithoutAViewAreStepsOfTheirTransactionAndReplayBothWays)
{
    Recorded r;
    // Two replacements in one transaction, applied front to back: one step.
    r.storage->beginEditing();
    r.storage->replaceCharacters({0, 5}, QStringLiteral("HELLO there"));
    r.storage->replaceCharacters({12, 5}, QStringLiteral("W"));
    r.storage->endEditing();
    r.undo.setActionName(QStringLiteral("置換"));
    r.undo.closeAutomaticGroup();
    r.storage->replaceCharacters({r.storage->length(), 0}, QStringLiteral("!"));
    r.undo.closeAutomaticGroup();
    EXPECT_EQ(r.storage->string(), QStringLiteral("HELLO there W!"));
    EXPECT_EQ(r.steps, 2);

    r.undo.undo();
    EXPECT_EQ(r.storage->string(), QStringLiteral("HELLO there W"));
    EXPECT_EQ(r.undo.undoActionName(), QStringLiteral("置換"));
    r.undo.undo();
    EXPECT_EQ(r.storage->string(), QStringLiteral("hello world"));
    EXPECT_EQ(r.steps, 4) << "each replay is recorded like any edit";
    r.undo.redo();
    r.undo.redo();
    EXPECT_EQ(r.storage->string(), QStringLiteral("HELLO there W!"));
    r.undo.undo();
    r.undo.undo();
    EXPECT_EQ(r.storage->string(), QStringLiteral("hello world")) << "undo and redo keep alternating";
    EXPECT_FALSE(r.undo.canUndo());

    // A text set as a whole (a read) is no step.
    r.storage->setString(QStringLiteral("read"));
    EXPECT_EQ(r.steps, 8);
}

TEST(EditHistory, TypingOfOneOwnerCoalescesUntilBrokenOrAnotherOwnerTypes)
{
    Recorded r;
    const int view = 0, other = 0;
    r.typeAt(&view, {5, 0}, QStringLiteral(","));
    r.typeAt(&view, {6, 0}, QStringLiteral("x"));
    r.typeAt(&view, {6, 1}, QString());  // backspace inside the run
    r.typeAt(&view, {4, 2}, QString());  // backspace past the run's start
    r.typeAt(&view, {4, 0}, QStringLiteral("p"));
    EXPECT_EQ(r.storage->string(), QStringLiteral("hellp world"));
    r.typeAt(&other, {0, 0}, QStringLiteral(">"));  // another owner: a step of its own
    r.undo.closeAutomaticGroup();
    r.undo.undo();
    EXPECT_EQ(r.storage->string(), QStringLiteral("hellp world"));
    r.undo.undo();
    EXPECT_EQ(r.storage->string(), QStringLiteral("hello world")) << "the whole run was one step";
    EXPECT_EQ(r.undo.undoActionName(), QString());

    // Typing over several ranges that changes one place only joins the run like one piece.
    r.undo.redo();
    r.typeAt(&view, {5, 0}, QStringLiteral("?"));
    r.typeAt(&view, QVector<TextRange>{{0, 0}, {6, 0}}, QStringList{QString(), QStringLiteral("!")});
    EXPECT_EQ(r.storage->string(), QStringLiteral("hellp?! world"));
    r.undo.undo();
    EXPECT_EQ(r.storage->string(), QStringLiteral("hellp world")) << "one step";
    r.undo.undo();

    r.undo.redo();
    r.typeAt(&view, {5, 0}, QStringLiteral("1"));
    r.storage->history().breakCoalescing();
    r.typeAt(&view, {6, 0}, QStringLiteral("2"));
    r.undo.closeAutomaticGroup();
    r.undo.undo();
    EXPECT_EQ(r.storage->string(), QStringLiteral("hellp1 world")) << "a broken run starts a new step";
}

TEST(EditHistory, AnUndoOutlivingItsStorageDoesNothing)
{
    Recorded r;
    r.storage->replaceCharacters({0, 0}, QStringLiteral("x"));
    r.undo.closeAutomaticGroup();
    r.storage->history().didRecordStep = nullptr;
    r.storage.reset();
    ASSERT_TRUE(r.undo.canUndo());
    r.undo.undo();
    SUCCEED();
}

// Whatever one transaction is made of (single pieces in either order, a text too large to join
// the small ones, replacements of many ranges before or after them), it is one step with its
// name: undo gives the text back, redo the edited one, and they keep alternating.
TEST(EditHistory, ATransactionOfAnyPiecesUndoesAndRedoesAsOneStep)
{
    struct Edit {
        QVector<TextRange> ranges;  // in the text as it stands
        QStringList strings;
    };
    const QString large(70'000, u'L');
    const std::vector<std::pair<const char*, std::vector<Edit>>> cases{
        {"ascending pieces", {{{{0, 1}}, {"H"}}, {{{6, 0}}, {"big "}}}},
        {"descending pieces", {{{{10, 1}}, {"D"}}, {{{0, 5}}, {""}}}},
        {"a large text among small ones", {{{{0, 0}}, {large}}, {{{70'005, 1}}, {"_"}}, {{{1, 2}}, {""}}}},
        {"many ranges, then a piece before them", {{{{0, 1}, {2, 1}, {4, 1}}, {"A", "B", "C"}}, {{{0, 0}}, {">"}}}},
        {"a piece, then many ranges", {{{{11, 0}}, {"!"}}, {{{0, 0}, {6, 5}}, {"<", "there"}}}},
        {"many ranges, some changing nothing", {{{{0, 0}, {1, 0}, {2, 1}, {3, 0}}, {"", "", "x", "y"}}}},
        {"many ranges twice", {{{{0, 5}, {6, 5}}, {"a", "b"}}, {{{0, 1}, {1, 1}, {2, 1}}, {"1", "", "3"}}}},
    };
    for (const auto& [name, edits] : cases) {
        SCOPED_TRACE(name);
        Recorded r;
        const QString original = r.storage->string();
        QString expected = original;
        r.storage->beginEditing();
        for (const Edit& edit : edits) {
            ASSERT_TRUE(r.storage->replaceCharacters(edit.ranges, edit.strings));
            for (qsizetype k = edit.ranges.size() - 1; k >= 0; --k)
                expected.replace(edit.ranges[k].location, edit.ranges[k].length, edit.strings[k]);
        }
        r.storage->endEditing();
        r.undo.setActionName(QStringLiteral("置換"));
        r.undo.closeAutomaticGroup();
        ASSERT_EQ(r.storage->string(), expected);
        EXPECT_EQ(r.steps, 1);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(r.undo.undoActionName(), QStringLiteral("置換"));
            r.undo.undo();
            EXPECT_EQ(r.storage->string(), original);
            EXPECT_FALSE(r.undo.canUndo()) << "one step";
            EXPECT_EQ(r.undo.redoActionName(), QStringLiteral("置換"));
            r.undo.redo();
            EXPECT_EQ(r.storage->string(), expected);
        }
        EXPECT_EQ(r.storage->lines().starts(), LineStarts(expected).starts());
    }
}
