/*
 * Checks that the byte prefilter used by folder search never changes what a search finds. A mixed
 * tree of files is searched with the prefilter on and off under many plain and regular-expression
 * requests, and the two results must match. Randomized byte strings check that whatever the
 * prefilter refuses on sight, the codec also refuses. Direct checks pin down which bytes let
 * `provesNoHit` rule a file out. The last check slides literals across the scan's sixteen-byte
 * blocks.
 */
#include "document/EncodingConverter.h"
#include "document/TextCodec.h"
#include "search/folder/FolderBytePrefilter.h"
#include "search/folder/FolderSearchWalk.h"
#include "search/FolderTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace korimado;
using namespace korimado::test;

namespace {

// Gives the bytes of `text` in a given encoding, so the tree can hold Shift_JIS, ISO-2022-JP and
// UTF-16 files beside UTF-8 ones.
QByteArray encoded(TextEncoding encoding, const QString& text)
{
    return *EncodingConverter::fromText(encoding, text);
}

// Files of every kind the byte road must tell apart from plain UTF-8: other encodings holding a
// literal in their own bytes, undecodable bytes with and without one, a NUL, an escape sequence,
// marks and other line endings.
void writeMixedTree(const TempDir& dir)
{
    dir.write("utf8/hit.txt", "a line with Korimado in it\nand one more\n");
    dir.write("utf8/none.txt", "nothing to see\n");
    dir.write("utf8/upper.txt", "KORIMADO shouting\r\nkorimado whispering\r\n");
    dir.write("utf8/bom.txt", "\xef\xbb\xbf" "Korimado behind a mark\n");
    dir.write("utf8/kelvin.txt", "\xe2\x84\xaaorimado with a Kelvin sign\n");
    dir.write("utf8/decomposed.txt", "Ko\xcc\x81rimado and Kōrimado\n");
    dir.write("utf8/wide.txt", "\xef\xbc\xab\xef\xbd\x8f\xef\xbd\x92\xef\xbd\x89\xef\xbd\x8d\xef\xbd\x81\xef\xbd\x84\xef\xbd\x8f\n");
    dir.write("utf8/lines.txt", "Kori\nmado and Kori\r\nmado\n");
    dir.write("sjis/hit.txt", encoded(TextEncoding::shiftJIS, QStringLiteral("氷窓 Korimado です\n")));
    dir.write("sjis/none.txt", encoded(TextEncoding::shiftJIS, QStringLiteral("氷窓です\n")));
    dir.write("latin1/hit.txt", "caf\xe9 Korimado\n");   // not UTF-8, holds the literal: still skipped
    dir.write("latin1/none.txt", "caf\xe9 au lait\n");
    dir.write("binary/hit.bin", QByteArray("Korimado\0\x01\x02", 11));
    dir.write("binary/none.bin", QByteArray("\x7f" "ELF\0\0\0", 7));
    dir.write("jis/none.txt", encoded(TextEncoding::iso2022JP, QStringLiteral("氷窓です\n")));
    dir.write("jis/hit.txt", encoded(TextEncoding::iso2022JP, QStringLiteral("氷窓 Korimado\n")));
    dir.write("utf16/hit.txt", "\xff\xfe" + encoded(TextEncoding::utf16LE, QStringLiteral("Korimado\n")));
    dir.write("empty.txt", "");
}

// Runs one walk over the tree with the standard file system; `bytesFirst` decides whether the byte
// prefilter looks at each file before it is decoded and searched.
FolderSearchResult searched(const TempDir& dir, const SearchRequest& request, bool bytesFirst)
{
    const FolderSearchOptions options = folderOptions();
    FolderSearchWalk walk(request, options, nullptr, FolderFileSystem::standard(), bytesFirst);
    return walk.run(dir.path());
}

// Compares counts, skipped files and, file by file in order, path, hits, format and stamp. The
// size check is an ASSERT so the loop never indexes past the shorter list.
void expectSameResult(const FolderSearchResult& a, const FolderSearchResult& b, const QString& what)
{
    EXPECT_EQ(a.visitedFileCount, b.visitedFileCount) << what.toStdString();
    EXPECT_EQ(a.skippedFiles, b.skippedFiles) << what.toStdString();
    ASSERT_EQ(a.files.size(), b.files.size()) << what.toStdString();
    for (qsizetype i = 0; i < a.files.size(); ++i) {
        EXPECT_EQ(a.files[i].relativePath, b.files[i].relativePath) << what.toStdString();
        EXPECT_EQ(a.files[i].hits, b.files[i].hits) << what.toStdString();
        EXPECT_EQ(a.files[i].format, b.files[i].format) << what.toStdString();
        EXPECT_EQ(a.files[i].stamp, b.files[i].stamp) << what.toStdString();
    }
}

}  // namespace

TEST(FolderBytePrefilter, TheSameTreeSearchedBothWaysGivesTheSameResult)
{
    TempDir dir;
    writeMixedTree(dir);
    std::vector<std::pair<QString, SearchRequest>> requests;
    // The four bits give all sixteen option combinations. For example, bits 5 (binary 0101) is
    // case-insensitive, ignores width, keeps diacritics and is not literal, because bit 1 set
    // turns case sensitivity off.
    for (int bits = 0; bits < 16; ++bits) {
        SearchRequest r = plainRequest(QStringLiteral("Korimado"));
        r.options.caseSensitive = !(bits & 1);
        r.options.ignoresDiacriticMarks = bits & 2;
        r.options.ignoresWidth = bits & 4;
        r.options.isLiteralSearch = bits & 8;
        requests.emplace_back(QStringLiteral("plain %1").arg(bits), r);
    }
    requests.emplace_back(QStringLiteral("plain across lines"), plainRequest(QStringLiteral("Kori\nmado")));
    // Each pattern is tried both case-sensitive and folded; the folded one's name gets " folded"
    // so a failure shows which run broke.
    for (const char* pattern : {"Kori(mado)?", "[Kk]orimado", "ori.ado", "Kori\\r?\\nmado", "氷窓", "\\bmado\\b"}) {
        for (bool caseSensitive : {true, false}) {
            SearchRequest r = plainRequest(QString::fromUtf8(pattern));
            r.options.mode = SearchMode::regularExpression;
            r.options.caseSensitive = caseSensitive;
            requests.emplace_back(QString::fromUtf8(pattern) + (caseSensitive ? "" : " folded"), r);
        }
    }
    int proven = 0;
    for (const auto& [what, request] : requests) {
        // Counts the requests for which a prefilter exists at all. Those without one are still
        // compared, but both runs then take the same path.
        proven += FolderBytePrefilter::forRequest(request) ? 1 : 0;
        expectSameResult(searched(dir, request, true), searched(dir, request, false), what);
    }
    // There are 29 requests in all: 16 plain, 1 across lines and 12 expressions. At least 10 must
    // have had a prefilter for the comparison to exercise it.
    EXPECT_GE(proven, 10);  // the byte road really ran for most of them

    // Files skipped for their encoding that hold the literal are still reported, with the reason.
    const FolderSearchResult result = searched(dir, plainRequest(QStringLiteral("Korimado")), true);
    // Each skip is joined as "path reason" so that one `contains` checks both the file and why it
    // was skipped.
    QStringList skipped;
    for (const FolderSkippedFile& s : result.skippedFiles) skipped.push_back(s.path + u' ' + s.reason);
    EXPECT_TRUE(skipped.contains(QStringLiteral("latin1/hit.txt ") + FolderSkipReason::notRoundTrip)) << skipped.join(u'\n').toStdString();
    EXPECT_TRUE(skipped.contains(QStringLiteral("binary/hit.bin ") + FolderSkipReason::notRoundTrip));
    EXPECT_TRUE(skipped.contains(QStringLiteral("binary/none.bin ") + FolderSkipReason::notRoundTrip));
}

TEST(FolderBytePrefilter, WhatItRefusesAtSightTheCodecRefusesToo)
{
    // A fixed seed makes any failing input repeat. Data is 0 to 11 bytes, with about one byte in
    // four forced to NUL.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        QByteArray data(int(random() % 12), '\0');
        for (char& c : data) c = char(random() % 4 == 0 ? 0 : random() % 256);
        // Rounds divisible by 7 get a UTF-16LE mark, and by 11 a UTF-8 mark. Round 0 and round 77
        // get both, with the UTF-8 mark in front.
        if (round % 7 == 0) data.prepend(QByteArray("\xff\xfe", 2));
        if (round % 11 == 0) data.prepend(QByteArray("\xef\xbb\xbf", 3));
        // Only one direction is checked: a refusal must be matched by a `CodecError`, while data
        // the prefilter lets through need not decode.
        if (!FolderBytePrefilter::isRefusedByCodec(data)) continue;
        EXPECT_THROW(TextCodec::decode(data), CodecError) << data.toHex().toStdString();
    }
    // With the UTF-16 mark in front, NUL bytes are expected and do not count as a refusal.
    EXPECT_FALSE(FolderBytePrefilter::isRefusedByCodec(QByteArray("\xff\xfe" "a\0", 4)));  // UTF-16 with its mark
    EXPECT_FALSE(FolderBytePrefilter::isRefusedByCodec("plain text"));
}

TEST(FolderBytePrefilter, PassesOverOnlyPlainUtf8WithoutTheLiteral)
{
    // The lambda builds a case-insensitive prefilter in one expression so `folded` can stay const.
    const std::optional<FolderBytePrefilter> folded = [] {
        SearchRequest r = plainRequest(QStringLiteral("Korimado"));
        r.options.caseSensitive = false;
        return FolderBytePrefilter::forRequest(r);
    }();
    ASSERT_TRUE(folded);
    EXPECT_TRUE(folded->provesNoHit("nothing here\n"));
    EXPECT_FALSE(folded->provesNoHit("a KORIMADO here\n"));      // either case
    EXPECT_FALSE(folded->provesNoHit("nothing \xe9 here\n"));    // not UTF-8
    // A NUL makes the file possibly binary or UTF-16, so absence of the literal proves nothing.
    EXPECT_FALSE(folded->provesNoHit(QByteArray("nothing\0", 8)));  // a NUL
    // The escape sequence could start ISO-2022-JP text, whose decoded characters the plain bytes
    // do not show.
    EXPECT_FALSE(folded->provesNoHit("\x1b$B"));                   // ISO-2022-JP may be meant
    EXPECT_TRUE(FolderBytePrefilter::isPlainUtf8("plain \xe6\xb0\xb7 \xf0\x9f\x98\x80"));
    // In order these are an overlong encoding, a surrogate, a code point above U+10FFFF, a
    // truncated sequence and a lone continuation byte.
    for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe6\xb0", "\x80"})
        EXPECT_FALSE(FolderBytePrefilter::isPlainUtf8(bad)) << bad;
    // Width folding lets Ｋ stand for K: no ASCII piece proves anything then.
    SearchRequest wide = plainRequest(QStringLiteral("Korimado"));
    wide.options.ignoresWidth = true;
    // With width folding on, fullwidth letters match, so no ASCII byte piece proves anything and
    // no prefilter is made.
    EXPECT_FALSE(FolderBytePrefilter::forRequest(wide));
    // An expression with no literal proves nothing; an invalid one neither (the search reports it).
    SearchRequest any = plainRequest(QStringLiteral("\\w+"));
    any.options.mode = SearchMode::regularExpression;
    EXPECT_FALSE(FolderBytePrefilter::forRequest(any));
    any.pattern = QStringLiteral("(");
    EXPECT_FALSE(FolderBytePrefilter::forRequest(any));
}

TEST(FolderBytePrefilter, FindsACaseSensitiveLiteralAtEveryPlaceAroundItsBlocks)
{
    // The literal at every offset of texts around the scan's sixteen-byte steps, beside near
    // misses whose first and last bytes stand where the literal's would.
    for (const char* literal : {"General Public License", "ab", "xyz"}) {
        // A plain request is case-sensitive here, so the prefilter looks for the exact bytes.
        const std::optional<FolderBytePrefilter> prefilter = FolderBytePrefilter::forRequest(plainRequest(literal));
        ASSERT_TRUE(prefilter);
        const QByteArray word(literal);
        QByteArray miss = word;
        // Changing the second byte keeps the first and last bytes where the literal's stand.
        // Two-byte literals have no middle byte to change, so they get no near miss.
        if (miss.size() > 2) miss[1] = '#';
        // Lengths up to 69 cross several sixteen-byte steps. For example, "ab" in a text of length
        // 17 at offset 15 straddles the first step's edge.
        for (qsizetype length = word.size(); length < 70; ++length) {
            for (qsizetype at = 0; at + word.size() <= length; ++at) {
                QByteArray text(length, '.');
                text.replace(at, word.size(), word);
                EXPECT_FALSE(prefilter->provesNoHit(text)) << literal << " " << length << " " << at;
                if (word.size() > 2) {
                    text = QByteArray(length, '.');
                    text.replace(at, miss.size(), miss);
                    // The near miss shares the literal's ends but not the literal, so it must be
                    // proven absent at every offset.
                    EXPECT_TRUE(prefilter->provesNoHit(text)) << literal << " " << length << " " << at;
                }
            }
        }
    }
}
