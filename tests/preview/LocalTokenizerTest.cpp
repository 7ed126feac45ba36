#include "preview/CharacterJoins.h"
#include "preview/LocalTokenizer.h"
#include "preview/PreTokenizer.h"
#include "preview/ShortPieceCounts.h"
#include "preview/TokenBlocks.h"
#include "preview/TokenRankTable.h"
#include "support/PlainMerge.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <vector>

using namespace korimado;

namespace {

const QString resources = QStringLiteral(KORIMADO_SOURCE_RESOURCES);
const QString fixtures = QStringLiteral(KORIMADO_SOURCE_RESOURCES "/../tests/fixtures/tokenizer");

QByteArray line(const QByteArray& bytes, std::uint32_t rank)
{
    return bytes.toBase64() + ' ' + QByteArray::number(rank) + '\n';
}

// A cl100k-sized table of our own: the 256 single bytes ranked after the given pairs, then filler
// entries that no test text contains.
QByteArray syntheticTable(const std::vector<std::pair<QByteArray, std::uint32_t>>& first, int dropEntries = 0)
{
    QByteArray out;
    std::uint32_t rank = 1000;
    for (const auto& [bytes, r] : first) out += line(bytes, r);
    for (int b = 0; b < 256; ++b) out += line(QByteArray(1, static_cast<char>(b)), rank++);
    int filler = static_cast<int>(LocalTokenizer::cl100kEntries) - 256 - static_cast<int>(first.size()) - dropEntries;
    for (int i = 0; filler > 0; ++i, --filler) {
        // Bytes that begin with 0xFF never occur in UTF-8 text; continuation bytes after it start
        // no character, so no filler joins two characters either.
        const char bytes[] = {static_cast<char>(0xFF), static_cast<char>(0x80 | ((i >> 12) & 0x3F)),
                              static_cast<char>(0x80 | ((i >> 6) & 0x3F)), static_cast<char>(0x80 | (i & 0x3F))};
        out += line(QByteArray(bytes, 4), rank++);
    }
    return out;
}

void expectLoadFails(const QByteArray& table, CountingError expected)
{
    test::TempDir dir;
    dir.write(QStringLiteral("cl100k_base.tiktoken"), table);
    try {
        LocalTokenizer tokenizer(TokenEncoding::cl100k, dir.path());
        ADD_FAILURE() << "the table was accepted";
    } catch (CountingError error) {
        EXPECT_EQ(error, expected);
    }
}

qint64 plainMerge(const TokenRankTable& table, const std::string& piece) { return reference::plainMergeCount(table, piece); }

}  // namespace

TEST(LocalTokenizer, CommittedTablesAreThePublishedOnes)
{
    const std::pair<const char*, const char*> tables[] = {
        {"o200k_base.tiktoken", "446a9538cb6c348e3516120d7c08b09f57c36495e2acfffe59a5bf8b0cfb1a2d"},
        {"cl100k_base.tiktoken", "223921b76ee99bde995b7ff738513eef100fb51d18c93597a113bcffe865b2a7"},
    };
    for (const auto& [name, sha] : tables) {
        QFile file(resources + QStringLiteral("/Tokenizers/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex(), QByteArray(sha)) << name;
    }
}

TEST(LocalTokenizer, CountsEqualTheReferenceCounter)
{
    QFile countsFile(fixtures + QStringLiteral("/counts.json"));
    ASSERT_TRUE(countsFile.open(QIODevice::ReadOnly));
    const QJsonObject counts = QJsonDocument::fromJson(countsFile.readAll()).object();
    ASSERT_GE(counts.size(), 7);
    for (const TokenEncoding encoding : {TokenEncoding::o200k, TokenEncoding::cl100k}) {
        const auto tokenizer = LocalTokenizer::shared(encoding);
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            QFile sample(fixtures + QLatin1Char('/') + it.key());
            ASSERT_TRUE(sample.open(QIODevice::ReadOnly)) << it.key().toStdString();
            const QString text = QString::fromUtf8(sample.readAll());
            EXPECT_EQ(tokenizer->count(text, {}), it.value().toObject().value(rawValue(encoding)).toInteger())
                << it.key().toStdString() << " in " << rawValue(encoding).toStdString();
        }
    }
}

TEST(LocalTokenizer, SmallTextsAndTheSharedPool)
{
    const auto first = LocalTokenizer::shared(TokenEncoding::o200k);
    EXPECT_EQ(first->entryCount(), LocalTokenizer::o200kEntries);
    EXPECT_EQ(LocalTokenizer::shared(TokenEncoding::cl100k)->entryCount(), LocalTokenizer::cl100kEntries);
    EXPECT_EQ(first->count(QString(), {}), 0);
    EXPECT_EQ(first->count(QStringLiteral("a"), {}), 1);
    EXPECT_EQ(first->count(QStringLiteral(" hello"), {}), 1) << "a word that is one entry";
    // A lone surrogate is counted as the replacement character, never a crash.
    EXPECT_GT(first->count(QString(QChar(0xD800)) + QStringLiteral("x"), {}), 0);

    std::vector<std::future<const LocalTokenizer*>> callers;
    for (int i = 0; i < 4; ++i) {
        callers.push_back(std::async(std::launch::async, [] { return LocalTokenizer::shared(TokenEncoding::o200k).get(); }));
    }
    for (auto& caller : callers) EXPECT_EQ(caller.get(), first.get()) << "one tokenizer per encoding";

    EXPECT_THROW(LocalTokenizer::shared(TokenEncoding::off), CountingError);
}

TEST(LocalTokenizer, MergesLowestRankFirstAndLeftmostOnTies)
{
    test::TempDir dir;
    // bc before ab: abc becomes a|bc, two tokens.
    dir.write(QStringLiteral("cl100k_base.tiktoken"), syntheticTable({{"bc", 0}, {"ab", 1}}));
    LocalTokenizer lowest(TokenEncoding::cl100k, dir.path());
    EXPECT_EQ(lowest.count(QStringLiteral("abc"), {}), 2);
    EXPECT_EQ(lowest.count(QStringLiteral("ab"), {}), 1);

    // Equal ranks: ab merges before bc, so abcd becomes ab|cd (right first would leave a|bc|d).
    dir.write(QStringLiteral("cl100k_base.tiktoken"), syntheticTable({{"ab", 5}, {"bc", 5}, {"cd", 6}}));
    LocalTokenizer ties(TokenEncoding::cl100k, dir.path());
    EXPECT_EQ(ties.count(QStringLiteral("abcd"), {}), 2);
}

TEST(LocalTokenizer, MergesPiecesOfAnyLengthAsAPlainMergeDoes)
{
    // Words of three letters, from two bytes to past the length merged on small arrays, under a
    // table of pairs, triples and quadruples with few distinct ranks, so that equal ranks meet
    // often. Each count equals the plain merge's: the lowest rank first, of equal ranks the leftmost.
    std::map<QByteArray, std::uint32_t> ranks;
    std::uint32_t seed = 99;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    std::vector<QByteArray> level = {"a", "b", "c"};
    for (int length = 2; length <= 4; ++length) {
        std::vector<QByteArray> longer;
        for (const QByteArray& stem : level) {
            for (const char c : {'a', 'b', 'c'}) longer.push_back(stem + c);
        }
        for (const QByteArray& token : longer) {
            if (next() % 3 != 0) ranks[token] = next() % 12;
        }
        level = longer;
    }
    const auto plainMerge = [&ranks](const QByteArray& word) {
        if (ranks.count(word)) return qint64(1);
        std::vector<QByteArray> parts;
        for (const char c : word) parts.emplace_back(1, c);
        for (;;) {
            std::size_t at = parts.size();
            std::uint32_t lowest = 0;
            for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
                const auto found = ranks.find(parts[i] + parts[i + 1]);
                if (found != ranks.end() && (at == parts.size() || found->second < lowest)) {
                    lowest = found->second;
                    at = i;
                }
            }
            if (at == parts.size()) return qint64(parts.size());
            parts[at] += parts[at + 1];
            parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(at) + 1);
        }
    };
    test::TempDir dir;
    dir.write(QStringLiteral("cl100k_base.tiktoken"), syntheticTable({ranks.begin(), ranks.end()}));
    LocalTokenizer tokenizer(TokenEncoding::cl100k, dir.path());
    for (int round = 0; round < 400; ++round) {
        const int length = 2 + static_cast<int>(next() % (LocalTokenizer::shortPiece + 100));
        QByteArray word;
        for (int i = 0; i < length; ++i) word += "abc"[next() % 3];
        ASSERT_EQ(tokenizer.count(QString::fromLatin1(word), {}), plainMerge(word)) << word.toStdString();
    }
}

TEST(LocalTokenizer, JapaneseRunsOfAnyLengthMergeAsAPlainMergeDoes)
{
    // A run of kana and kanji is one piece under both patterns. Runs from one character to past the
    // length merged on small arrays, under the published tables, each counted as the plain merge
    // counts it from the bytes: the lowest rank first, of equal ranks the leftmost.
    const QString alphabet = QStringLiteral(
        "のにはをたがでてとしれさあいうえおかきくけこんなるもすずっゃょーアイウエオカキクケコンスタトラリルレロ"
        "日本語文字列表示設定行番号検索置換開閉保存読込書出力入規則色見名前付新旧大小上下左右中外内部全体𠮷"
        // Characters a token joins to part of the next one (北 to 京), beside letters of other scripts.
        "北京赛车北京한국어abcé");
    std::uint32_t seed = 7;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (const TokenEncoding encoding : {TokenEncoding::o200k, TokenEncoding::cl100k}) {
        QFile file(resources + QStringLiteral("/Tokenizers/") + rawValue(encoding) + QStringLiteral(".tiktoken"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const TokenRankTable table = TokenRankTable::parse(file.readAll(), 200'000);
        const auto tokenizer = LocalTokenizer::shared(encoding);
        // Pieces of manual pages where a token joins a space or a character to part of the next
        // character before that character is whole.
        for (const char* piece : {" 説明", " 関連項目", "タイプとクリエータを変更する", "全てのファイルの"}) {
            ASSERT_EQ(tokenizer->count(QString::fromUtf8(piece), {}), plainMerge(table, piece))
                << piece << " in " << rawValue(encoding).toStdString();
        }
        for (int length = 1; length <= 140; ++length) {
            QString run;
            while (run.size() < length) {
                const qsizetype at = static_cast<qsizetype>(next() % static_cast<std::uint32_t>(alphabet.size()));
                // The last character lies outside the first plane: take both its halves.
                run += alphabet[at].isSurrogate() ? alphabet.right(2) : alphabet.mid(at, 1);
            }
            ASSERT_EQ(tokenizer->count(run, {}), plainMerge(table, run.toStdString()))
                << run.toStdString() << " in " << rawValue(encoding).toStdString();
        }
    }
}

TEST(LocalTokenizer, ACharacterIsOnePartFromTheStartOnlyWhereNoTokenJoinsItsBytesToANeighbourFirst)
{
    // あ's last byte with the next character's first two, and a letter with a character's first
    // byte, rank below あ's own merges: there the plain merge from the bytes never makes あ whole.
    // う has no such token and merges whole wherever it stands.
    const std::vector<std::pair<QByteArray, std::uint32_t>> entries = {
        {"\xE3\x81", 3}, {"あ", 5}, {"い", 6}, {"う", 7}, {"\x82\xE3\x81", 1}, {"a\xE3", 2}, {"うう", 8}};
    const QByteArray file = syntheticTable(entries);
    test::TempDir dir;
    dir.write(QStringLiteral("cl100k_base.tiktoken"), file);
    LocalTokenizer tokenizer(TokenEncoding::cl100k, dir.path());
    const TokenRankTable table = TokenRankTable::parse(file, 200'000);
    const struct {
        const char* piece;
        qint64 count;
    } cases[] = {
        {"あい", 3},     // E3 81 | 82 E3 81 | 84: あ is never whole
        {"aあ", 3},      // a E3 | 81 | 82
        {"いあ", 2},     // nothing joins い's last byte to あ
        {"うう", 1},     // whole on both sides, then one token
        {"aうあいう", 7},  // a E3 | 81 | 86 | E3 81 | 82 E3 81 | 84 | う: a letter's token takes う's lead
        {"うあ", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plainMerge(table, c.piece), c.count) << c.piece;
        EXPECT_EQ(tokenizer.count(QString::fromUtf8(c.piece), {}), c.count) << c.piece;
    }
}

TEST(LocalTokenizer, ARememberedPieceCountBelongsToItsOwnTable)
{
    // The same piece merged twice in one text and again by a later tokenizer, made in the same
    // place on the same thread, whose table merges it differently.
    test::TempDir dir;
    for (const auto& [table, expected] : {std::pair{syntheticTable({{"ab", 0}, {"abc", 1}}), 3},
                                          std::pair{syntheticTable({{"bc", 0}}), 4},
                                          std::pair{syntheticTable({{"ab", 0}, {"abc", 1}, {"dd", 2}}), 2}}) {
        dir.write(QStringLiteral("cl100k_base.tiktoken"), table);
        auto tokenizer = std::make_unique<LocalTokenizer>(TokenEncoding::cl100k, dir.path());
        EXPECT_EQ(tokenizer->count(QStringLiteral("abcdd\nabcdd"), {}), expected * 2 + 1);
    }
}

TEST(LocalTokenizer, LongPiecesHitTheLimitAndCancelWithinAThousandMerges)
{
    const auto tokenizer = LocalTokenizer::shared(TokenEncoding::o200k);
    // One run of a symbol is one piece of the pattern.
    const QString tooLong(static_cast<qsizetype>(LocalTokenizer::maximumPieceBytes) + 1, QLatin1Char('~'));
    try {
        tokenizer->count(tooLong, {});
        ADD_FAILURE() << "no limit";
    } catch (CountingError error) {
        EXPECT_EQ(error, CountingError::resourceLimit);
    }
    const QString atLimit(static_cast<qsizetype>(LocalTokenizer::maximumPieceBytes), QLatin1Char('~'));
    EXPECT_GT(tokenizer->count(atLimit, {}), 0);

    // Runs of one character that no merge could take: refused at once, with the matcher's stack
    // bounded, instead of seconds and a gigabyte of backtracking.
    for (const TokenEncoding encoding : {TokenEncoding::o200k, TokenEncoding::cl100k}) {
        const auto counter = LocalTokenizer::shared(encoding);
        for (const QString& run : {QString(20 * 1024 * 1024, QLatin1Char(' ')) + QStringLiteral("x"),
                                   QStringLiteral("a ") + QString(3'000'000, QLatin1Char('\n')),
                                   QString(1'500'000, QLatin1Char(' ')) + QStringLiteral("word")}) {
            try {
                counter->count(run, {});
                ADD_FAILURE() << "a run of " << run.size() << " counted in " << rawValue(encoding).toStdString();
            } catch (CountingError error) {
                EXPECT_EQ(error, CountingError::resourceLimit);
            }
        }
    }
    // Digits split into pieces of three: a long run of them is counted.
    EXPECT_GE(tokenizer->count(QString(3'000'000, QLatin1Char('7')), {}), 1'000'000);

    int calls = 0;
    try {
        // The first call is at the piece, the second after 1,024 heap pops.
        tokenizer->count(QString(100'000, QLatin1Char('~')), [&] { return ++calls >= 2; });
        ADD_FAILURE() << "not cancelled";
    } catch (CountingError error) {
        EXPECT_EQ(error, CountingError::cancelled);
    }
    EXPECT_EQ(calls, 2);
}

TEST(LocalTokenizer, RefusesMalformedTables)
{
    const QByteArray good = syntheticTable({});
    {
        test::TempDir dir;
        dir.write(QStringLiteral("cl100k_base.tiktoken"), good);
        EXPECT_NO_THROW(LocalTokenizer(TokenEncoding::cl100k, dir.path()));
        EXPECT_THROW(LocalTokenizer(TokenEncoding::o200k, dir.path()), TokenizerError) << "no o200k file there";
    }
    QByteArray crlf = good;
    crlf.replace("\n", "\r\n");
    expectLoadFails(crlf, CountingError::malformedTable);
    expectLoadFails(syntheticTable({}, 1), CountingError::malformedTable);  // one entry short
    expectLoadFails(good + "QUJD 99999999999\n", CountingError::malformedTable);  // rank beyond 32 bits
    expectLoadFails(good + "QUJD\n", CountingError::malformedTable);               // no rank
    expectLoadFails(good + "QUJD 1 2\n", CountingError::malformedTable);           // a second space
    expectLoadFails(good + "QU*D 1\n", CountingError::malformedTable);             // not Base64
    expectLoadFails(good + " 1\n", CountingError::malformedTable);                 // empty field
    QByteArray noSingleA = syntheticTable({{"zz", 1}}, 0);
    noSingleA.replace(line("a", 1000 + 'a'), line("yy", 1000 + 'a'));
    expectLoadFails(noSingleA, CountingError::malformedTable);
}

TEST(TokenRankTable, LaterDuplicateWinsAndBase64IsStrict)
{
    const TokenRankTable table = TokenRankTable::parse("YWI= 12\n\nYWI= 7\nYQ== 3\n", 4);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.rank("ab"), 7u);
    EXPECT_EQ(table.rank("a"), 3u);
    EXPECT_FALSE(table.rank("b"));
    EXPECT_THROW(TokenRankTable::parse("YWI 1\n", 4), CountingError) << "padding missing";
    EXPECT_THROW(TokenRankTable::parse("Y=I= 1\n", 4), CountingError) << "padding inside";
    EXPECT_THROW(TokenRankTable::parse("YWI= -1\n", 4), CountingError);
}

TEST(TokenRankTable, LongTokensWideRanksAndGrowthReadBack)
{
    // Lengths across the one- and two-byte length fields, ranks at both ends of 32 bits, and
    // four times the expected entries, so that the table grows while it is filled.
    std::vector<std::pair<QByteArray, std::uint32_t>> entries;
    // Neighbouring lengths use other letters, so that no token is a suffix of another.
    for (int n = 1; n <= 300; ++n) entries.emplace_back(QByteArray(n, static_cast<char>('a' + n % 26)), n * 7u);
    entries.emplace_back(QByteArray(20000, 'q'), UINT32_MAX);
    entries.emplace_back("zero", 0);
    QByteArray file;
    for (const auto& [bytes, r] : entries) file += line(bytes, r);
    const QByteArray repeated = entries[129].first;
    file += line(repeated, 42);  // a later duplicate of a long token
    const TokenRankTable table = TokenRankTable::parse(file, entries.size() / 4);
    EXPECT_EQ(table.size(), entries.size());
    for (const auto& [bytes, r] : entries) {
        const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        const std::uint32_t expected = bytes == repeated ? 42u : r;
        EXPECT_EQ(table.rank(view), expected) << bytes.size() << " bytes";
        EXPECT_FALSE(table.rank(view.substr(1))) << "a suffix of " << bytes.size() << " bytes";
        EXPECT_FALSE(table.rank(std::string(view) + "!")) << "a longer piece of " << bytes.size() << " bytes";
    }
    // Every token is walked once, short and long, a duplicate with its later rank.
    std::map<std::string, std::uint32_t> walked;
    table.forEach([&](std::string_view bytes, std::uint32_t r) { EXPECT_TRUE(walked.emplace(std::string(bytes), r).second); });
    ASSERT_EQ(walked.size(), entries.size());
    for (const auto& [bytes, r] : entries) EXPECT_EQ(walked[bytes.toStdString()], bytes == repeated ? 42u : r);
}

TEST(LocalTokenizer, TheTextCheckSeesEveryByteOfALargeFile)
{
    const QByteArray good = syntheticTable({});
    ASSERT_GT(good.size(), 200 * 1024);
    // A two-byte character across a 64 KiB boundary is UTF-8 (and no Base64), a lone 0xFF far into
    // the file is not.
    QByteArray split = good;
    split.insert(65535, "\xC3\xA9");
    expectLoadFails(split, CountingError::malformedTable);
    QByteArray invalid = good;
    invalid.insert(good.size() - 100, '\xFF');
    test::TempDir dir;
    dir.write(QStringLiteral("cl100k_base.tiktoken"), invalid);
    EXPECT_THROW(LocalTokenizer(TokenEncoding::cl100k, dir.path()), TokenizerError);
}

TEST(LocalTokenizer, RememberedCountsStayRightAsTheirStoreGrowsAndEmpties)
{
    // More distinct merged pieces than the per-thread store holds: it grows from its first few
    // slots to its bound and empties once on the way. Counted whole, again, and piece by piece,
    // each on a fresh thread and on one that has seen the text, the totals agree.
    QString text;
    std::vector<QString> words;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 70000; ++i) {
        QString word(QLatin1Char(' '));
        for (int j = 0; j < 7; ++j) {
            seed = seed * 1103515245u + 12345u;
            word += QLatin1Char("qxzjkvw"[(seed >> 16) % 7]);
        }
        words.push_back(word);
        text += word;
    }
    const auto tokenizer = LocalTokenizer::shared(TokenEncoding::o200k);
    const auto onFreshThread = [&](auto work) { return std::async(std::launch::async, work).get(); };
    const qint64 whole = onFreshThread([&] { return tokenizer->count(text, {}); });
    EXPECT_GT(whole, static_cast<qint64>(words.size()));
    EXPECT_EQ(onFreshThread([&] {
                  (void)tokenizer->count(text, {});
                  return tokenizer->count(text, {});
              }),
              whole);
    EXPECT_EQ(onFreshThread([&] {
                  qint64 sum = 0;
                  for (const QString& word : words) sum += tokenizer->count(word, {});
                  return sum;
              }),
              whole);
}

TEST(LocalTokenizer, ALongTextCountsAsItsShortPartsDo)
{
    // Words that share their first eight or sixteen bytes, differ only past them or in length,
    // hold NUL characters or run past the short pieces' bound, each in several spellings, so that a
    // long text meets them in the recent pieces' table again and again. Its count equals the sum of
    // its parts', each too short to use that table.
    const QStringList stems = {
        QStringLiteral(" international"),
        QStringLiteral(" internationally"),
        QStringLiteral(" internationalization"),
        QStringLiteral(" internationalisation"),
        QStringLiteral(" internationalizations"),
        QStringLiteral(" get_value_from_table_a"),
        QStringLiteral(" get_value_from_table_b"),
        QStringLiteral(" get_value_from_table_ab"),
        QStringLiteral(" abcdefghijklmnopqrstuvw"),
        QStringLiteral(" abcdefghijklmnopqrstuvwx"),
        QStringLiteral(" abcdefghijklmnopqrstuvwxy"),
        QStringLiteral(" aaaaaaaaaaaaaaaaaaaaaaa"),
        QStringLiteral(" aaaaaaaqxzjkvwqxzjkvwqx"),
        QStringLiteral(" aaaaaaaaaaaaaaaqxzjkvwq"),
        QStringLiteral(" zz") + QChar(0) + QStringLiteral("zz"),
        QStringLiteral(" zz") + QChar(0),
        QStringLiteral(" zz"),
        QStringLiteral("吾輩は猫である"),
        QStringLiteral("吾輩は猫"),
        QStringLiteral(" Überprüfung"),
        QStringLiteral(" überprüfungen"),
        // Pieces that differ only in trailing NUL bytes: the same word, read as zero-padded bytes.
        QStringLiteral(" ~"),
        QStringLiteral(" ~") + QChar(0),
        QStringLiteral(" ~") + QChar(0) + QChar(0),
        QStringLiteral(" ~~~~~~~") + QChar(0),
        QStringLiteral(" ~~~~~~~"),
    };
    QString text;
    std::uint32_t seed = 7;
    while (text.size() < 200'000) {
        seed = seed * 1103515245u + 12345u;
        text += stems[static_cast<qsizetype>((seed >> 16) % static_cast<std::uint32_t>(stems.size()))];
        if ((seed >> 8) % 5 == 0) text += QStringLiteral(" %1.\n").arg(seed % 100000);
    }
    const std::vector<qsizetype> ends = TokenBlocks::blockEnds(text, 512, 2048);
    ASSERT_GT(ends.size(), 50u);
    for (const TokenEncoding encoding : {TokenEncoding::o200k, TokenEncoding::cl100k}) {
        const auto tokenizer = LocalTokenizer::shared(encoding);
        qint64 parts = 0;
        qsizetype start = 0;
        for (const qsizetype end : ends) {
            ASSERT_LT(end - start, 4096);
            parts += tokenizer->count(QStringView(text).mid(start, end - start), {});
            start = end;
        }
        EXPECT_EQ(tokenizer->count(text, {}), parts) << rawValue(encoding).toStdString();
        EXPECT_EQ(tokenizer->count(text, {}), parts) << "again, every piece known";
    }

    // Tokenizers made one after another in the same place on this thread, whose tables merge the
    // same piece differently: none counts with another's remembered pieces.
    test::TempDir dir;
    const QString repeated = QStringLiteral("abcdd\n").repeated(1000);
    for (const auto& [table, expected] : {std::pair{syntheticTable({{"ab", 0}, {"abc", 1}}), 3},
                                          std::pair{syntheticTable({{"bc", 0}}), 4},
                                          std::pair{syntheticTable({{"ab", 0}, {"abc", 1}, {"dd", 2}}), 2}}) {
        dir.write(QStringLiteral("cl100k_base.tiktoken"), table);
        auto tokenizer = std::make_unique<LocalTokenizer>(TokenEncoding::cl100k, dir.path());
        EXPECT_EQ(tokenizer->count(repeated, {}), (expected + 1) * 1000);
    }
}

TEST(LocalTokenizer, EveryPieceNewToALongTextIsCountedOnceWhateverItsKind)
{
    // Words never met before, short and long, ASCII and not, each written twice in a row and
    // ending the text: all of them wait to be counted, some beside their own twin, and the last
    // are still waiting when the text ends.
    std::uint32_t seed = 99;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    const QString letters = QStringLiteral("qxzjkvwbfgpmyétaoinsé語");
    for (const TokenEncoding encoding : {TokenEncoding::o200k, TokenEncoding::cl100k}) {
        const auto tokenizer = LocalTokenizer::shared(encoding);
        QString text;
        qint64 expected = 0;
        for (int i = 0; text.size() < 20'000 || i % 16 != 7; ++i) {
            QString word = QStringLiteral(" ");
            const int length = 2 + static_cast<int>(next() % 22);
            for (int j = 0; j < length; ++j) word += letters[static_cast<qsizetype>(next() % letters.size())];
            const int copies = 1 + static_cast<int>(next() % 2);
            for (int c = 0; c < copies; ++c) {
                text += word;
                expected += tokenizer->count(word, {});
            }
        }
        EXPECT_EQ(tokenizer->count(text, {}), expected) << rawValue(encoding).toStdString();
    }
}

TEST(LocalTokenizer, ARememberedShortPieceIsKnownByEveryOneOfItsBytes)
{
    // Thousands of words that agree in their first sixteen bytes and their length and differ only
    // in the last eight, far more than the recent pieces' slots keep apart: many meet in one slot.
    // Counted in one long text, each word counts as it does alone.
    std::uint32_t seed = 2024;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    std::vector<QString> words;
    for (int i = 0; i < 3000; ++i) {
        QString word = QStringLiteral(" qwertyuiopasdfgh");
        for (int j = 0; j < 7; ++j) word += QLatin1Char("etaoinshrdlucmfwyp"[next() % 18]);
        words.push_back(word);
    }
    for (const TokenEncoding encoding : {TokenEncoding::o200k, TokenEncoding::cl100k}) {
        const auto tokenizer = LocalTokenizer::shared(encoding);
        std::vector<qint64> alone;
        for (const QString& word : words) alone.push_back(tokenizer->count(word, {}));
        QString text;
        qint64 expected = 0;
        for (int i = 0; i < 20000; ++i) {
            const std::size_t w = next() % words.size();
            text += words[w];
            expected += alone[w];
        }
        EXPECT_EQ(tokenizer->count(text, {}), expected) << rawValue(encoding).toStdString();
    }
}

TEST(ShortPieceCounts, APieceIsFoundOnlyByAllItsBytesAndItsLength)
{
    // Every piece in one slot, as pieces whose hashes meet are: a lookup answers only for the very
    // piece kept there, whatever part of it another shares.
    // Read 24 bytes at a time from any start used below.
    const char bytes[56] = "abcdefgh"
                           "ijklmnop"
                           "qrstuvwx";
    std::vector<ShortPieceCounts::Key> keys;
    for (std::size_t length = 1; length <= ShortPieceCounts::longest; ++length) {
        keys.push_back(ShortPieceCounts::Key::of(bytes, length));
        char other[sizeof bytes];
        std::memcpy(other, bytes, sizeof bytes);
        other[length - 1] = '#';  // the last byte of each word in turn, and every other
        keys.push_back(ShortPieceCounts::Key::of(other, length));
    }
    keys.push_back(ShortPieceCounts::Key::of(bytes + 24, 3));  // NUL bytes: padding only by length
    keys.push_back(ShortPieceCounts::Key::of(bytes + 24, 4));
    auto counts = std::make_unique<ShortPieceCounts>();
    for (std::size_t kept = 0; kept < keys.size(); ++kept) {
        counts->keep(keys[kept], 42, static_cast<qint64>(kept));
        for (std::size_t asked = 0; asked < keys.size(); ++asked) {
            const std::optional<qint64> found = counts->find(keys[asked], 42);
            EXPECT_EQ(found, asked == kept ? std::optional<qint64>(static_cast<qint64>(kept)) : std::nullopt)
                << "kept " << kept << ", asked " << asked;
        }
    }
    // Words of up to seven bytes: the same bytes at other lengths are other pieces.
    for (std::size_t kept = 1; kept <= TokenRankTable::longestInline; ++kept) {
        counts->keepWord(TokenRankTable::wordKey(0, kept), 7, static_cast<qint64>(kept));
        for (std::size_t asked = 1; asked <= TokenRankTable::longestInline; ++asked) {
            EXPECT_EQ(counts->findWord(TokenRankTable::wordKey(0, asked), 7),
                      asked == kept ? std::optional<qint64>(static_cast<qint64>(kept)) : std::nullopt);
        }
    }
    // A count kept beside the key, up to the seven tokens of seven bytes, leaves the key whole.
    const std::uint64_t full = TokenRankTable::wordKey((std::uint64_t{1} << 56) - 1, 7);
    counts->keepWord(full, 9, 7);
    EXPECT_EQ(counts->findWord(full, 9), std::optional<qint64>(7));
    EXPECT_EQ(counts->findWord(TokenRankTable::wordKey((std::uint64_t{1} << 48) - 1, 6), 9), std::nullopt);
    // Two words for eight to fifteen bytes: the same bytes at other lengths (NULs past the end),
    // a change in either word, and no piece of up to seven bytes is another's.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    for (std::size_t length = 8; length <= ShortPieceCounts::longestInWords; ++length) {
        pairs.push_back(ShortPieceCounts::wordsOf(bytes + 16, length));  // ends in NUL bytes
        pairs.push_back(ShortPieceCounts::wordsOf(bytes, length));
        char other[sizeof bytes];
        std::memcpy(other, bytes, sizeof bytes);
        other[length - 1] = '#';
        pairs.push_back(ShortPieceCounts::wordsOf(other, length));
        other[0] = '#';
        pairs.push_back(ShortPieceCounts::wordsOf(other, length));
    }
    for (std::size_t length = 1; length <= TokenRankTable::longestInline; ++length) pairs.push_back({TokenRankTable::wordKey(0, length), 0});
    for (std::size_t kept = 0; kept < pairs.size(); ++kept) {
        // Counts up to fifteen, what fifteen bytes can hold, kept beside the bytes.
        const auto count = static_cast<qint64>(kept % 16);
        counts->keepWords(pairs[kept].first, pairs[kept].second, 9, count);
        for (std::size_t asked = 0; asked < pairs.size(); ++asked) {
            EXPECT_EQ(counts->findWords(pairs[asked].first, pairs[asked].second, 9),
                      asked == kept ? std::optional<qint64>(count) : std::nullopt)
                << "kept " << kept << ", asked " << asked;
        }
    }
}

namespace {

// The count of a text as the plain merge of each of its pieces gives it.
qint64 plainCount(const TokenRankTable& table, TokenEncoding encoding, const QString& text)
{
    qint64 total = 0;
    qsizetype start = 0;
    for (const qsizetype end : PreTokenizer(encoding).ends(text)) {
        total += plainMerge(table, QStringView(text).sliced(start, end - start).toUtf8().toStdString());
        start = end;
    }
    return total;
}

}  // namespace

TEST(CharacterJoins, TwoCharactersJoinWhereSomeTokenHoldsBytesOfBoth)
{
    // Tokens that hold both characters whole, a character and the first byte of the next, the last
    // byte of a character and the next whole, and the last byte of one and the first of the next.
    const std::vector<std::pair<QByteArray, std::uint32_t>> entries = {
        {"\xE3\x81", 3}, {"あ", 5}, {"い", 6}, {"う", 7}, {"\x82\xE3\x81", 1}, {"a\xE3", 2}, {"うう", 8},
        {"\x84\xC3\xA9", 4}, {"abc", 9}, {"\xF0\x9F", 10}, {"😀い", 11}};
    const QByteArray file = syntheticTable(entries);
    const TokenRankTable table = TokenRankTable::parse(file, 200'000);
    const CharacterJoins joins(table);
    const auto utf8 = [](char32_t c) { return QString::fromUcs4(&c, 1).toUtf8(); };
    const struct {
        char32_t left;
        char32_t right;
        bool join;
    } cases[] = {
        {U'う', U'う', true},   // both whole
        {U'い', U'う', false},  // nothing holds い's bytes with う's
        {U'あ', U'い', true},   // あ's last byte, い's first
        {U'あ', U'う', true},   // the same token: any character after あ that starts with E3
        {U'a', U'う', true},    // a, then the first byte of any character from E3
        {U'a', U'é', false},
        {U'い', U'é', true},    // い's last byte, é whole
        {U'あ', U'é', false},   // あ ends in another byte
        {U'😀', U'い', true},   // a character outside the first plane
        {U'い', U'😀', false},
        {U'x', U'y', true},     // two ASCII characters always may
    };
    for (const auto& c : cases) {
        const QByteArray left = utf8(c.left);
        const QByteArray right = utf8(c.right);
        EXPECT_EQ(joins.mayJoin(c.left, static_cast<std::uint8_t>(left.back()), c.right, static_cast<std::uint8_t>(right.front())),
                  c.join)
            << left.toStdString() << " " << right.toStdString();
    }

    // Split where nothing joins, each text counts as the plain merge of its pieces. A run that is
    // a token whole but whose bytes never merge to it (abc) counts by its bytes inside a piece;
    // long texts meet each run again in the remembered counts.
    test::TempDir dir;
    dir.write(QStringLiteral("cl100k_base.tiktoken"), file);
    LocalTokenizer tokenizer(TokenEncoding::cl100k, dir.path());
    for (const char* text : {"abc", "abcé", "いうあいう", "aうい", "いé", "あé", "xyzいé😀い", "ういいう abcé abc",
                             "うういあうういé"}) {
        const QString once = QString::fromUtf8(text);
        EXPECT_EQ(tokenizer.count(once, {}), plainCount(table, TokenEncoding::cl100k, once)) << text;
        const QString repeated = (once + QLatin1Char('\n')).repeated(600);
        EXPECT_EQ(tokenizer.count(repeated, {}), plainCount(table, TokenEncoding::cl100k, repeated)) << text;
    }
}

TEST(LocalTokenizer, TextsSplitWhereNoTokenJoinsCountAsThePlainMergeDoes)
{
    // Texts of Japanese, of Japanese mixed with other scripts, of characters outside the first
    // plane, and of every width of character drawn at random, under both published tables.
    const QString japanese = QStringLiteral(
        "のにはをたがでてとしれさあいうえおかきくけこんなるもすずっゃょーアイウエオカキクケコンスタトラリルレロ"
        "日本語文字列表示設定行番号検索置換開閉保存読込書出力入規則色見名前付新旧大小上下左右中外内部全体、。「」");
    const QString mixed = japanese + QStringLiteral("北京赛车한국어абвгдეიაქलिखनाéüß 12ab_");
    const QString wide = QStringLiteral("𠮷𩸽😀🎉𝐀𝐚𠀋𡈽あ漢");
    std::uint32_t seed = 11;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    const auto drawn = [&](const QString& alphabet, int characters) {
        const QList<uint> all = alphabet.toUcs4();
        QList<uint> out;
        for (int i = 0; i < characters; ++i) out.push_back(all[static_cast<qsizetype>(next() % all.size())]);
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()), out.size());
    };
    // Any character at all: one, two, three or four bytes of UTF-8, no surrogate halves.
    const auto anyCharacters = [&](int characters) {
        QString out;
        for (int i = 0; i < characters; ++i) {
            const std::uint32_t kind = next() % 4;
            char32_t c = kind == 0 ? 0x20 + next() % 0x5F : kind == 1 ? 0x80 + next() % 0x780 : kind == 2 ? 0x800 + next() % 0xF800 : 0x10000 + next() % 0x100000;
            if (c >= 0xD800 && c <= 0xDFFF) c = 0x3042;
            out += QString::fromUcs4(&c, 1);
        }
        return out;
    };
    for (const TokenEncoding encoding : {TokenEncoding::o200k, TokenEncoding::cl100k}) {
        QFile file(resources + QStringLiteral("/Tokenizers/") + rawValue(encoding) + QStringLiteral(".tiktoken"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const TokenRankTable table = TokenRankTable::parse(file.readAll(), 200'000);
        // The texts are split at all: a clause of kana and kanji has characters no token joins.
        const CharacterJoins joins(table);
        EXPECT_FALSE(joins.mayJoin(U'。', 0x82, U'検', 0xE6)) << rawValue(encoding).toStdString();
        const auto tokenizer = std::make_shared<const LocalTokenizer>(encoding, std::nullopt);
        const struct {
            const char* name;
            std::function<QString()> text;
        } cases[] = {
            {"japanese", [&] { return drawn(japanese, 1 + static_cast<int>(next() % 300)); }},
            {"mixed", [&] { return drawn(mixed, 1 + static_cast<int>(next() % 300)); }},
            {"outside the first plane", [&] { return drawn(wide, 1 + static_cast<int>(next() % 100)); }},
            {"any character", [&] { return anyCharacters(1 + static_cast<int>(next() % 100)); }},
        };
        for (const auto& c : cases) {
            QString all;
            for (int i = 0; i < 60; ++i) {
                const QString text = c.text();
                ASSERT_EQ(tokenizer->count(text, {}), plainCount(table, encoding, text))
                    << c.name << ": " << text.toStdString() << " in " << rawValue(encoding).toStdString();
                all += text + QLatin1Char('\n');
            }
            // Again in one long text, through the remembered counts.
            EXPECT_EQ(tokenizer->count(all, {}), plainCount(table, encoding, all)) << c.name;
        }
        // One clause of a hundred thousand characters, split into runs: cancelled within them.
        int calls = 0;
        try {
            tokenizer->count(QStringLiteral("日本語文字列表示設定検索置換").repeated(8000), [&] { return ++calls >= 2; });
            ADD_FAILURE() << "not cancelled";
        } catch (CountingError error) {
            EXPECT_EQ(error, CountingError::cancelled);
        }
        EXPECT_EQ(calls, 2);
    }
}
