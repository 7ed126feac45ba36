/*
 * Checks that FolderLargeFileSearch, which reads a file through FolderFileRanges in a chosen
 * number of parts and searches its UTF-8 bytes behind a FolderBytePrefilter, gives the same hits,
 * text format and content stamp as decoding the whole file and running SearchEngine::findAll. It
 * also checks that the large-file search returns no result for bytes that are not plain UTF-8 or
 * that changed while read, so those files go to decoding. Further tests compare a FolderSearchWalk
 * with the byte path on and off, and check which expressions RegexLiterals marks as line-local.
 */
#include "document/EncodingConverter.h"
#include "document/TextCodec.h"
#include "search/engine/RegexLiterals.h"
#include "search/engine/SearchEngine.h"
#include "search/engine/SearchRegex.h"
#include "search/folder/FolderExcerpts.h"
#include "search/folder/FolderLargeFileSearch.h"
#include "search/folder/FolderSearchPaths.h"
#include "search/folder/FolderSearchWalk.h"
#include "search/FolderTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <unicode/uregex.h>

#include <random>

using namespace korimado;
using namespace korimado::test;

namespace {

// The test files place hits and line breaks a few bytes around multiples of this size. The parts
// tried run from one up to the file's count of blocks.
constexpr qsizetype block = FolderContentStamp::blockBytes;

// The bytes as read, but the file says it changed meanwhile.
class ChangedMeanwhile final : public FolderFileRanges {
public:
    // Reads give the given bytes, but unchanged() always reports a change, so the search must
    // refuse the file.
    explicit ChangedMeanwhile(QByteArray bytes) : read_(ofBytes(std::move(bytes))) {}
    qint64 size() const override { return read_->size(); }
    qsizetype readAt(qint64 offset, char* into, qsizetype count) const override { return read_->readAt(offset, into, count); }
    bool unchanged() const override { return false; }

private:
    std::unique_ptr<FolderFileRanges> read_;
};

// Lines of Japanese, ASCII, supplementary-plane characters and marks, exactly n bytes, ending in
// an LF when broken; holds no "ファイル" of its own.
QByteArray filler(qsizetype n, bool broken, std::mt19937& random)
{
    // "ファイルX" is a marker that becomes ファイル followed by a number from 0 to 99, which gives the
    // expression requests their hits. "ﾌｧｲﾙ", "ファイ" and "イル" are near misses that must not match,
    // and e followed by a combining mark tests marks.
    static const char* const words[] = {"日本語", "テキスト", "の", "検索", "Korimado", "korimado", "KORIMADO", "𠮷野家",
                                        "😀", "x", "a_b", "12", "e\xcc\x81", "ﾌｧｲﾙ", "ファイ", "イル", "ファイルX"};
    QByteArray out;
    out.reserve(n);
    int inLine = 0;
    // Words stop 40 bytes short of n, which is more than the longest word plus its separator.
    // Padding with 'y' then fills to n - 1, and the last byte makes the size exactly n.
    while (out.size() < n - 40) {
        const QByteArray word = words[random() % (sizeof words / sizeof *words)];
        out += word == "ファイルX" ? "ファイル" + QByteArray::number(int(random() % 100)) : word;
        // A line ends after nine words, or earlier by a 1-in-11 draw.
        if (++inLine == 9 || random() % 11 == 0) {
            out += '\n';
            inLine = 0;
        } else {
            out += ' ';
        }
    }
    while (out.size() < n - 1) out += 'y';
    // When broken, the file ends in LF so the text that follows starts a new line. Otherwise the
    // last line stays open and the next text continues it.
    out += broken ? '\n' : 'y';
    return out;
}

// What decoding the whole file and searching it gives: the road every file took before.
struct Expected {
    QList<FolderSearchHit> hits;
    TextFormat format;
    FolderContentStamp stamp;
};

// Decodes keeping line endings, reads them into the format, and finds every match from offset 0.
// It computes line starts only up to the last match, places the hits, and stamps the raw bytes.
Expected decodedWhole(const QByteArray& bytes, const SearchRequest& request)
{
    DecodedText decoded = TextCodec::decodeLeavingLineEndings(bytes);
    TextCodec::readLineEndings(decoded);
    const SearchResultSet found = SearchEngine::findAll(decoded.text, request, 0, nullptr);
    const std::vector<qsizetype> starts =
        FolderSearchPaths::lineStarts(decoded.text, FolderExcerpts::lastLocation(found.matches));
    return {FolderExcerpts::placedHits(decoded.text, starts, found.matches, 1, nullptr), decoded.format,
            FolderContentStamp::of(bytes)};
}

// Requests are case-sensitive, and text mode is also literal. The optional adjust hook changes
// options after these defaults.
SearchRequest request(const QString& pattern, SearchMode mode, void (*adjust)(SearchOptions&) = nullptr)
{
    SearchRequest r;
    r.pattern = pattern;
    r.options.mode = mode;
    r.options.caseSensitive = true;
    r.options.isLiteralSearch = mode == SearchMode::text;
    if (adjust) adjust(r.options);
    return r;
}

// Every request here must be line-local under its prefilter, and the test below asserts this
// before comparing.
std::vector<std::pair<const char*, SearchRequest>> lineLocalRequests()
{
    return {
        {"literal", request(QStringLiteral("ファイル"), SearchMode::text)},
        {"astral literal", request(QStringLiteral("𠮷野家"), SearchMode::text)},
        {"whole word, any case", request(QStringLiteral("korimado"), SearchMode::text,
                                         [](SearchOptions& o) {
                                             o.caseSensitive = false;
                                             o.isLiteralSearch = false;
                                             o.wholeWord = true;
                                             o.usesUnicodeBoundaries = true;
                                         })},
        {"expression", request(QStringLiteral("ファイル[0-9]+"), SearchMode::regularExpression)},
        {"expression, two literals", request(QStringLiteral("ファイル[0-9]|e\u0301 K"), SearchMode::regularExpression)},
        {"expression, line anchors", request(QStringLiteral("^ファイル[0-9]|ファイル[0-9]$"), SearchMode::regularExpression,
                                             [](SearchOptions& o) { o.isMultiline = true; })},
        {"expression, whole word", request(QStringLiteral("Korimado"), SearchMode::regularExpression,
                                           [](SearchOptions& o) {
                                               o.wholeWord = true;
                                               o.caseSensitive = false;
                                           })},
        {"expression, Unicode \\b", request(QStringLiteral("\\b検索\\b"), SearchMode::regularExpression,
                                            [](SearchOptions& o) { o.usesUnicodeBoundaries = true; })},
    };
}

struct FileCase {
    const char* name;
    QByteArray (*make)(std::mt19937&);
};

// The same text in Shift_JIS, without what it cannot hold.
QByteArray inShiftJIS(const QByteArray& utf8)
{
    QString text = QString::fromUtf8(utf8);
    // Shift_JIS cannot encode the supplementary characters or the combining mark, so they are
    // removed before conversion.
    for (const QString& gone : {QStringLiteral("𠮷"), QStringLiteral("😀"), QStringLiteral("\u0301")}) text.remove(gone);
    return *EncodingConverter::fromText(TextEncoding::shiftJIS, text);
}

QByteArray withBreaks(QByteArray bytes, const QByteArray& lineBreak)
{
    return bytes.replace("\n", lineBreak);
}

// Each case plants hits or line breaks at or across a multiple of block, where a part may begin or
// end.
const FileCase fileCases[] = {
    {"a hit on a part's first byte",
     [](std::mt19937& r) { return filler(block, true, r) + "ファイル7 opens a part\n" + filler(block + 5000, false, r); }},
    {"a hit across a part's edge",
     [](std::mt19937& r) { return filler(block - 4, false, r) + "ファイル8 spans\n" + filler(block + 900, true, r); }},
    {"CR LF cut by a part's edge",
     [](std::mt19937& r) { return filler(block - 1, false, r) + "\r\nファイル9\r\n" + filler(block, true, r); }},
    {"CR LF throughout", [](std::mt19937& r) { return withBreaks(filler(2 * block + 77, true, r), "\r\n"); }},
    {"a byte-order mark",
     [](std::mt19937& r) { return "\xef\xbb\xbf" "ファイル1\n" + filler(2 * block, true, r); }},
    {"a line longer than a part",
     [](std::mt19937& r) {
         QByteArray line;
         while (line.size() < block * 3 / 2) line += "長い行のファイル42と𠮷😀 ";
         return filler(block / 2, true, r) + line + "\n" + filler(block, false, r);
     }},
    {"supplementary planes before hits",
     [](std::mt19937& r) { return filler(block - 2, false, r) + "𠮷ファイル3😀ファイル4\n" + filler(block, true, r); }},
    {"no final line break", [](std::mt19937& r) { return filler(2 * block, true, r) + "last ファイル5 korimado"; }},
    {"NEL, LS, PS and lone CR, cut by parts' edges",
     [](std::mt19937& r) {
         // The NEL lands on the last byte before the first block edge, and the LS and PS
         // separators sit further on. A lone CR follows ファイル6.
         return filler(block - 1, false, r) + "\xc2\x85" "ファイル6\r" + filler(block - 10, false, r) + "\xe2\x80\xa8"
             + filler(300, false, r) + "\xe2\x80\xa9" + "ファイル12" + filler(block, true, r);
     }},
    {"a line start at a part's edge after NEL",
     [](std::mt19937& r) { return filler(block - 2, false, r) + "\xc2\x85" "ファイル11\n" + filler(block, true, r); }},
};

TEST(FolderLargeFileSearch, GivesWhatDecodingTheWholeFileGivesWithAnyCutIntoParts)
{
    // The fixed seed makes every generated file the same on each run.
    std::mt19937 random(65);
    for (const FileCase& file : fileCases) {
        const QByteArray bytes = file.make(random);
        const std::unique_ptr<FolderFileRanges> ranges = FolderFileRanges::ofBytes(bytes);
        // Rounded-up block count; for example 2 * block + 77 bytes gives 3, so 1, 2 and 3 parts
        // are tried.
        const std::size_t blocks = std::size_t((bytes.size() + block - 1) / block);
        for (const auto& [what, r] : lineLocalRequests()) {
            const std::optional<FolderBytePrefilter> prefilter = FolderBytePrefilter::forRequest(r);
            ASSERT_TRUE(prefilter && prefilter->isLineLocal()) << what;
            const Expected expected = decodedWhole(bytes, r);
            for (std::size_t parts = 1; parts <= blocks; ++parts) {
                const std::string label = std::string(file.name) + " / " + what + " / parts " + std::to_string(parts);
                const std::optional<FolderLargeFileSearch::Found> found =
                    FolderLargeFileSearch::search(*ranges, r, *prefilter, nullptr, parts);
                ASSERT_TRUE(found) << label;
                EXPECT_EQ(found->hits, expected.hits) << label;
                EXPECT_EQ(found->stamp, expected.stamp) << label;
                // The format is compared only when the file has hits.
                if (!expected.hits.isEmpty()) {
                    EXPECT_EQ(found->format, expected.format) << label;
                }
            }
        }
    }
}

TEST(FolderLargeFileSearch, LeavesToTheDecodingRoadWhatIsNotPlainUtf8OrChangedWhileRead)
{
    std::mt19937 random(7);
    QByteArray plain = filler(2 * block + 10, true, random);
    const SearchRequest r = request(QStringLiteral("ファイル"), SearchMode::text);
    const FolderBytePrefilter prefilter = *FolderBytePrefilter::forRequest(r);
    QByteArray nul = plain;
    // A NUL in the middle block, a 0xff byte at the start of the third block, a Shift_JIS copy and
    // a file that reports a change must each give no result. The plain file must give one, with
    // one part and with three.
    nul[block + block / 2] = '\0';
    QByteArray broken = plain;
    broken[2 * block] = char(0xff);
    const QByteArray shiftJIS = inShiftJIS(plain);
    const ChangedMeanwhile changed(plain);
    const std::pair<const char*, std::unique_ptr<FolderFileRanges>> files[] = {
        {"NUL", FolderFileRanges::ofBytes(nul)},
        {"broken sequence", FolderFileRanges::ofBytes(broken)},
        {"Shift_JIS", FolderFileRanges::ofBytes(shiftJIS)},
    };
    for (std::size_t parts : {1, 3}) {
        for (const auto& [what, file] : files) EXPECT_FALSE(FolderLargeFileSearch::search(*file, r, prefilter, nullptr, parts)) << what;
        EXPECT_FALSE(FolderLargeFileSearch::search(changed, r, prefilter, nullptr, parts));
        EXPECT_TRUE(FolderLargeFileSearch::search(*FolderFileRanges::ofBytes(plain), r, prefilter, nullptr, parts));
    }
    // Found by the fuzz target: an empty file ended the search of none.
    const std::optional<FolderLargeFileSearch::Found> empty = FolderLargeFileSearch::search(*FolderFileRanges::ofBytes({}), r, prefilter, nullptr);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->hits.isEmpty());
    EXPECT_EQ(empty->stamp, FolderContentStamp::of({}));
}

TEST(FolderLargeFileSearch, TheWalkGivesTheSameResultAsDecodingEveryFile)
{
    // Through the walk: large files searched as bytes, a Shift_JIS one and one an expression
    // that reads past its line sends back to the decoding road.
    std::mt19937 random(11);
    const TempDir dir;
    dir.write("big/utf8.txt", filler(3 * block + 123, true, random) + "end ファイル0");
    dir.write("big/crlf.txt", withBreaks(filler(block + 4000, true, random), "\r\n"));
    dir.write("big/sjis.txt", inShiftJIS(filler(block / 2, true, random)));
    dir.write("small.txt", "ファイル1\n");
    // The third pattern ends in $ without multiline, which is not line-local, so even with the
    // byte path on it is searched by decoding.
    for (const SearchRequest& r : {request(QStringLiteral("ファイル"), SearchMode::text),
                                   request(QStringLiteral("ファイル[0-9]+"), SearchMode::regularExpression),
                                   request(QStringLiteral("ファイル[0-9]+$"), SearchMode::regularExpression)}) {
        // The last argument turns the byte path on or off. The results are then compared file by
        // file in the walk's order.
        FolderSearchWalk bytesFirst(r, folderOptions(), nullptr, FolderFileSystem::standard(), true);
        FolderSearchWalk decoding(r, folderOptions(), nullptr, FolderFileSystem::standard(), false);
        const FolderSearchResult a = bytesFirst.run(dir.path());
        const FolderSearchResult b = decoding.run(dir.path());
        const std::string what = r.pattern.toStdString();
        EXPECT_EQ(a.skippedFiles, b.skippedFiles) << what;
        ASSERT_FALSE(b.files.isEmpty()) << what;
        ASSERT_EQ(a.files.size(), b.files.size()) << what;
        for (qsizetype i = 0; i < a.files.size(); ++i) {
            EXPECT_EQ(a.files[i].relativePath, b.files[i].relativePath) << what;
            EXPECT_EQ(a.files[i].hits, b.files[i].hits) << what << " " << a.files[i].relativePath.toStdString();
            EXPECT_EQ(a.files[i].format, b.files[i].format) << what;
            EXPECT_EQ(a.files[i].stamp, b.files[i].stamp) << what;
        }
    }
}

TEST(FolderLargeFileSearch, AnExpressionIsLineLocalOnlyWhenNothingItTestsReadsPastItsLine)
{
    // Under multiline, ^ and $ are line-local. Without it they anchor the whole text, and \A, \z
    // and \G do so always. A lookaround that can see \n or whitespace, and \s itself, can cross a
    // line break.
    const struct {
        const char* expression;
        bool multiline;
        bool lineLocal;
    } cases[] = {
        {"abc", false, true},
        {"a.c\\b", false, true},
        {"(?<![\\p{L}_])abc(?!\\d)", false, true},
        {"^abc", true, true},
        {"abc$", true, true},
        {"^abc", false, false},
        {"abc$", false, false},
        {"\\Aabc", true, false},
        {"abc\\z", true, false},
        {"abc\\G", true, false},
        {"abc(?=\\n)", false, false},
        {"(?<=\\s)abc", false, false},
        {"(?<=x$)abc", false, false},
        {"a\\sc", false, false},
    };
    for (const auto& c : cases) {
        const uint32_t flags = c.multiline ? UREGEX_MULTILINE : 0;
        const std::optional<RegexLiterals> found = RegexLiterals::analyse(QString::fromUtf8(c.expression), flags);
        ASSERT_TRUE(found) << c.expression;
        EXPECT_EQ(found->lineLocal, c.lineLocal) << c.expression;
    }
    // Under UNIX_LINES a lone CR ends no line for ^ and $.
    EXPECT_FALSE(RegexLiterals::analyse(QStringLiteral("^abc"), UREGEX_MULTILINE | UREGEX_UNIX_LINES)->lineLocal);
}

}  // namespace
