#include "platform/foundation/UndoManager.h"
#include "platform/text/TextEditing.h"
#include "platform/text/TextStorage.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <vector>

using namespace korimado;

namespace {

struct Case {
    const char* name;
    QString text;
    QVector<TextRange> ranges;
    QStringList strings;
};

// The ranges replaced one by one from the last, as a plain string does it.
QString replacedModel(QString text, const QVector<TextRange>& ranges, const QStringList& strings)
{
    for (qsizetype k = ranges.size() - 1; k >= 0; --k) text.replace(ranges[k].location, ranges[k].length, strings[k]);
    return text;
}

std::vector<qsizetype> startsOf(const QString& text)
{
    return LineStarts(text).starts();
}

// A storage with its document's undo manager and the edits its observers hear of.
struct Observed {
    explicit Observed(const QString& text) : storage(text)
    {
        undo.setGroupsByEvent(false);
        storage.history().setDefaultUndoManager(&undo);
        storage.addObserver([this](TextStorage&, const TextStorageEdit& edit) { edits.push_back(edit); });
    }
    ~Observed() { storage.history().setDefaultUndoManager(nullptr); }

    TextStorage storage;
    UndoManager undo;
    std::vector<TextStorageEdit> edits;
};

// Ranges every few units over a text of breaks of every kind and surrogate pairs, with a long
// range over many chunks every longEvery ranges from the 40th; the new strings make and break
// CR LFs and pairs at their edges.
Case randomCase(const char* name, quint32 seed, int units, int every, int longEvery)
{
    QRandomGenerator rng(seed);
    const QStringList pieces{QStringLiteral("ab"), QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n"),
                             QStringLiteral("\U0001F600"), QStringLiteral("あ"), QStringLiteral("\u2028"), QStringLiteral("xyz")};
    QString text;
    while (text.size() < units) text += pieces[rng.bounded(int(pieces.size()))];
    Case c{name, text, {}, {}};
    qsizetype at = 0;
    while (true) {
        at += rng.bounded(every);
        qsizetype length = rng.bounded(4);
        if (longEvery > 0 && c.ranges.size() >= 40 && (c.ranges.size() - 40) % longEvery == 0) length = 30'000;
        if (at + length > text.size()) break;
        c.ranges.append({at, length});
        c.strings.append(rng.bounded(3) == 0 ? QString() : pieces[rng.bounded(int(pieces.size()))]);
        at += length;
    }
    return c;
}

}  // namespace

// Every range at once, against the same ranges one at a time: the text, its lines, what the
// observers hear, and one undo step each way that gives the text and its lines back.
TEST(TextStorageManyRanges, MatchTheirModelAndUndoAsOneStep)
{
    const QString crlf = QStringLiteral("a\r\nb\r\nc");
    const QString pairs = QStringLiteral("a\U0001F600b\U0001F600");
    std::vector<Case> cases{
        {"at both ends", QStringLiteral("abc"), {{0, 0}, {3, 0}}, {QStringLiteral("<"), QStringLiteral(">")}},
        {"adjacent", QStringLiteral("abcdef"), {{0, 2}, {2, 2}, {4, 2}}, {QStringLiteral("X"), QString(), QStringLiteral("Y\n")}},
        {"one place twice", QStringLiteral("ab"), {{1, 0}, {1, 0}}, {QStringLiteral("x"), QStringLiteral("y")}},
        {"an insertion where a replacement starts", QStringLiteral("abcd"), {{2, 0}, {2, 2}}, {QStringLiteral("i"), QStringLiteral("R")}},
        {"empty pieces among them", QStringLiteral("abc"), {{0, 0}, {1, 1}, {2, 0}}, {QString(), QStringLiteral("z"), QString()}},
        {"everything", QStringLiteral("ab\ncd"), {{0, 2}, {2, 1}, {3, 2}}, {QString(), QString(), QString()}},
        {"into an empty text", QString(), {{0, 0}, {0, 0}}, {QStringLiteral("\r"), QStringLiteral("\n")}},
        {"a CR LF made across two pieces", QStringLiteral("a-b"), {{1, 0}, {1, 1}}, {QStringLiteral("\r"), QStringLiteral("\n")}},
        {"a CR LF broken and joined", crlf, {{2, 1}, {4, 0}, {5, 0}}, {QString(), QStringLiteral("\r"), QStringLiteral("x")}},
        {"the LF after a CR", QStringLiteral("a\rb\rc"), {{2, 0}, {4, 1}}, {QStringLiteral("\n"), QStringLiteral("\n")}},
        {"surrogate pairs whole", pairs, {{1, 2}, {3, 0}, {4, 2}}, {QStringLiteral("漢"), QStringLiteral("\U0001F601"), QString()}},
        randomCase("over many chunks", 11, 60'000, 40, 1 << 30),
        randomCase("few among many lines", 12, 200'000, 40'000, 0),
        randomCase("close together", 13, 30'000, 4, 0),
        // Enough ranges to be built in parts on several threads, and back again.
        randomCase("in parts, close together", 14, 300'000, 6, 0),
        randomCase("in parts, side by side, long ones across the cuts", 15, 200'000, 1, 20'000),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = replacedModel(c.text, c.ranges, c.strings);

        // The same edit one range at a time, as one transaction: the peer for what observers hear.
        Observed one(c.text);
        one.storage.beginEditing();
        qsizetype shift = 0;
        for (qsizetype k = 0; k < c.ranges.size(); ++k) {
            one.storage.replaceCharacters({c.ranges[k].location + shift, c.ranges[k].length}, c.strings[k]);
            shift += c.strings[k].size() - c.ranges[k].length;
        }
        one.storage.endEditing();
        ASSERT_EQ(one.storage.string(), expected);

        Observed all(c.text);
        const TextSnapshot before = all.storage.snapshot();
        const std::uint64_t updates = all.storage.lines().updates();
        const std::uint64_t rebuilds = all.storage.lines().rebuilds();
        ASSERT_TRUE(all.storage.replaceCharacters(c.ranges, c.strings));
        EXPECT_EQ(all.storage.string(), expected);
        EXPECT_EQ(all.storage.length(), expected.size());
        EXPECT_EQ(all.storage.lines().starts(), startsOf(expected));
        EXPECT_EQ(all.storage.lines().updates() - updates, expected == c.text ? 0u : 1u);
        EXPECT_EQ(all.storage.lines().rebuilds(), rebuilds);
        EXPECT_EQ(before.string(), c.text) << "a snapshot keeps the text it was taken of";
        EXPECT_LE(all.storage.chunkCount(), expected.size() / TextStorage::MinChunkSize + 2);

        ASSERT_EQ(all.edits.size(), one.edits.size());
        if (!all.edits.empty()) {
            const TextStorageEdit& edit = all.edits.front();
            const TextStorageEdit& peer = one.edits.front();
            EXPECT_EQ(edit.editedRange, peer.editedRange);
            EXPECT_EQ(edit.changeInLength, peer.changeInLength);
            for (qsizetype at = 0; at <= c.text.size(); at += 1 + at / 64) {
                ASSERT_EQ(edit.mapPosition(at), peer.mapPosition(at)) << at;
                ASSERT_EQ(edit.mapPosition(at, InsertionBias::After), peer.mapPosition(at, InsertionBias::After)) << at;
            }
            // Two insertions at one place are one piece of the record, as they are one change.
            EXPECT_EQ(all.storage.history().lastStepPieces(), peer.changes ? peer.changes->size() : 1);
        }
        EXPECT_EQ(all.storage.history().lastStepUnits(), one.storage.history().lastStepUnits());

        if (expected == c.text) continue;
        all.undo.undo();
        EXPECT_EQ(all.storage.string(), c.text);
        EXPECT_EQ(all.storage.lines().starts(), startsOf(c.text));
        EXPECT_FALSE(all.undo.canUndo()) << "one step";
        all.undo.redo();
        EXPECT_EQ(all.storage.string(), expected);
        EXPECT_EQ(all.storage.lines().starts(), startsOf(expected));
        EXPECT_EQ(all.storage.lines().rebuilds(), rebuilds);
    }
}

TEST(TextStorageManyRanges, RefuseRangesOutOfOrderOrOutsideTheText)
{
    const QStringList two{QStringLiteral("x"), QStringLiteral("y")};
    const std::vector<std::pair<const char*, QVector<TextRange>>> refused{
        {"overlapping", {{0, 3}, {2, 2}}},
        {"descending", {{4, 0}, {1, 0}}},
        {"past the end", {{0, 1}, {5, 2}}},
        {"before the start", {{-1, 1}, {2, 0}}},
    };
    for (const auto& [name, ranges] : refused) {
        Observed t(QStringLiteral("abcdef"));
        EXPECT_FALSE(t.storage.replaceCharacters(ranges, two)) << name;
        EXPECT_EQ(t.storage.string(), QStringLiteral("abcdef")) << name;
        EXPECT_TRUE(t.edits.empty()) << name;
        EXPECT_FALSE(t.undo.canUndo()) << name;
    }
    Observed t(QStringLiteral("abcdef"));
    EXPECT_FALSE(t.storage.replaceCharacters({{0, 1}}, two)) << "one string per range";
}

// A large text as it was read is viewed, not copied: an edit at every line leaves no view of it
// behind, and the text read stays whole for whoever shares it.
TEST(TextStorageManyRanges, ReplaceTheViewsOfATextAsRead)
{
    QString text;
    for (int i = 0; i < 150'000; ++i) text += QStringLiteral("line %1\r\n").arg(i % 10);
    const QString read = text;
    TextStorage storage(text);
    ASSERT_GT(storage.viewChunkCount(), 0);
    QVector<TextRange> ranges;
    for (qsizetype at = 0; at < text.size(); at = text.indexOf(u'\n', at) + 1) ranges.append({at, 4});
    ASSERT_TRUE(storage.replaceCharacters(ranges, QStringList(ranges.size(), QStringLiteral("行"))));
    EXPECT_EQ(storage.viewChunkCount(), 0);
    QString expected = text;
    expected.replace(QStringLiteral("line"), QStringLiteral("行"));
    EXPECT_EQ(storage.string(), expected);
    EXPECT_EQ(storage.lines().count(), 150'001);
    EXPECT_EQ(text, read);
}

// Chunks an edit does not reach stay views of the text as read, not copies of it: reading the
// last unit of the chunk before a rebuilt one must not copy that chunk, which would keep the
// whole read text in memory after the last view of it went.
TEST(TextStorageManyRanges, ChunksLeftAloneStayViewsOfTheTextAsRead)
{
    QString text;
    for (int i = 0; i < 150'000; ++i) text += QStringLiteral("line %1\n").arg(i % 10);
    TextStorage storage(text);
    const qsizetype views = storage.viewChunkCount();
    ASSERT_GT(views, 100);
    // Carets all over every other chunk, the first at its start, after one left alone: enough of
    // them to be built in parts at once.
    QVector<TextRange> carets;
    bool odd = false;
    storage.forEachChunk({0, storage.length()}, [&](QStringView chunk, qsizetype at) {
        if (odd)
            for (qsizetype i = 0; i < chunk.size(); i += 16) carets.append({at + i, 0});
        odd = !odd;
        return true;
    });
    ASSERT_GT(carets.size(), 20'000);
    ASSERT_TRUE(storage.replaceCharacters(carets, QStringList(carets.size(), QStringLiteral("x"))));
    const QChar* const begin = text.constData();
    qsizetype inText = 0;
    storage.forEachChunk({0, storage.length()}, [&](QStringView chunk, qsizetype) {
        if (chunk.data() >= begin && chunk.data() < begin + text.size()) ++inText;
        return true;
    });
    EXPECT_EQ(inText, storage.viewChunkCount()) << "every chunk counted as a view is one";
    EXPECT_GE(inText, views / 2 - 1);

    // Once every chunk is rebuilt, nothing of the storage holds the text read.
    QVector<TextRange> everywhere;
    storage.forEachChunk({0, storage.length()}, [&](QStringView chunk, qsizetype at) {
        everywhere.append({at + chunk.size() / 2, 0});
        return true;
    });
    ASSERT_TRUE(storage.replaceCharacters(everywhere, QStringList(everywhere.size(), QStringLiteral("y"))));
    EXPECT_EQ(storage.viewChunkCount(), 0);
    EXPECT_TRUE(text.isDetached()) << "the text read is no longer shared";
}

// Through the door, a key at every caret is one line-start update and one undo step, and so is
// its undo; one range after another updated the lines once per range.
TEST(TextStorageManyRanges, AKeyAtEveryCaretUpdatesTheLinesOnce)
{
    QString text;
    for (int i = 0; i < 3'000; ++i) text += QStringLiteral("the line\n");
    Observed t(text);
    QVector<TextRange> carets;
    for (qsizetype at = 0; at < text.size(); at += 9) carets.append({at, 0});
    const std::uint64_t updates = t.storage.lines().updates();
    ASSERT_EQ(TextEditing::replace(t.storage, carets, QStringList(carets.size(), QStringLiteral("x")), QStringLiteral("入力")),
              TextEditing::Outcome::replaced);
    EXPECT_EQ(t.storage.lines().updates() - updates, 1u);
    EXPECT_EQ(t.edits.size(), 1u);
    EXPECT_EQ(t.undo.undoActionName(), QStringLiteral("入力"));
    t.undo.undo();
    EXPECT_EQ(t.storage.lines().updates() - updates, 2u);
    EXPECT_EQ(t.storage.string(), text);
    EXPECT_FALSE(t.undo.canUndo());
}

// One string for every range goes through the door as a list of its copies would: the same
// text, lines, undo step and name, the same refusals; ranges out of order are sorted first.
TEST(TextStorageManyRanges, OneStringForEveryRangeActsAsTheListOfItsCopies)
{
    const QString text = QStringLiteral("ab\ncd\r\nef\U0001F600gh");
    const std::vector<std::pair<const char*, QVector<TextRange>>> cases{
        {"carets", {{0, 0}, {3, 0}, {11, 0}, {13, 0}}},
        {"ranges out of order", {{8, 2}, {0, 1}, {3, 2}}},
        {"a caret where a range starts", {{3, 0}, {3, 2}}},
        {"overlapping", {{0, 3}, {2, 2}}},
        {"past the end", {{0, 1}, {12, 2}}},
        {"none", {}},
    };
    for (const QString& string : {QStringLiteral("x"), QString(), QStringLiteral("\r\n")}) {
        for (const auto& [name, ranges] : cases) {
            SCOPED_TRACE(name);
            Observed each(text);
            Observed list(text);
            const auto one = TextEditing::replaceEach(each.storage, ranges, string, QStringLiteral("入力"));
            const auto copies = TextEditing::replace(list.storage, ranges, QStringList(ranges.size(), string),
                                                     QStringLiteral("入力"));
            ASSERT_EQ(one, copies);
            EXPECT_EQ(each.storage.string(), list.storage.string());
            EXPECT_EQ(each.storage.lines().starts(), startsOf(list.storage.string()));
            EXPECT_EQ(each.edits.size(), list.edits.size());
            EXPECT_EQ(each.undo.canUndo(), list.undo.canUndo());
            if (!each.undo.canUndo()) continue;
            EXPECT_EQ(each.undo.undoActionName(), QStringLiteral("入力"));
            each.undo.undo();
            EXPECT_EQ(each.storage.string(), text);
            EXPECT_FALSE(each.undo.canUndo());
        }
    }
}
