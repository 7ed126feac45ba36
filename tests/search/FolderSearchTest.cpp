/*
 * Exercises the folder search end to end on temporary folders, and tests its path, line-start and
 * excerpt helpers directly. Each test builds files with TempDir, then calls
 * FolderSearchEngine::search and checks the FolderSearchResult: found files, skipped entries with
 * their reasons, visitedFileCount and matchCount. Some tests pass a FaultyFileSystem whose
 * callbacks make chosen list, read or attribute operations fail, or cancel the search from inside
 * the walk. The three local helpers reduce a result to plain lists, so one equality check covers
 * both contents and order.
 */
#include "platform/foundation/FilePath.h"
#include "search/folder/FolderSearchEngine.h"
#include "search/folder/FolderExcerpts.h"
#include "search/folder/FolderSearchPaths.h"
#include "search/engine/SearchEngineError.h"
#include "support/TestSupport.h"
#include "search/FolderTestSupport.h"

#include <QDir>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korimado;
using namespace korimado::test;

namespace {

// Keeps the skipped entries with the given reason in the order the result recorded them; the list
// is empty when none has that reason.
QList<FolderSkippedFile> skipped(const FolderSearchResult& result, const QString& reason)
{
    QList<FolderSkippedFile> out;
    for (const FolderSkippedFile& s : result.skippedFiles) {
        if (s.reason == reason) out.push_back(s);
    }
    return out;
}

// Gives the relative paths of matched files in result order, so comparing with a literal list also
// checks sorting.
QStringList paths(const FolderSearchResult& result)
{
    QStringList out;
    for (const FolderSearchFile& f : result.files) out.push_back(f.relativePath);
    return out;
}

// Returns the first reason recorded for the path, or a marker text when the path was never
// skipped, so a failing comparison prints something readable.
QString reasonOf(const FolderSearchResult& result, const QString& path)
{
    for (const FolderSkippedFile& s : result.skippedFiles) {
        if (s.path == path) return s.reason;
    }
    return QStringLiteral("(not skipped)");
}

}  // namespace

TEST(FolderSearch, EverySkipReasonIsRecordedWithTheEntrysRelativePath)
{
    TempDir dir;
    TempDir outside;
    dir.write("plain.txt", "needle\n");
    dir.write(".hidden.txt", "needle\n");
    dir.write("excluded.log", "needle\n");
    dir.write("sub/.korimado-backups/x.txt", "needle\n");
    dir.write("unlistable/x.txt", "needle\n");
    dir.write("unreadable.txt", "needle\n");
    // The explicit length 10 keeps the bytes after the embedded zero, which would stop a C-string
    // constructor; the file is expected to be skipped as notRoundTrip.
    dir.write("binary.txt", QByteArray("needle\xff\xfe\x00\x81", 10));
    // 100 bytes against maximumFileBytes 99 makes this file one byte over the limit, so it is
    // skipped as tooLarge.
    dir.write("big.txt", QByteArray(100, 'n'));
    outside.write("far.txt", "needle\n");
    // makeLink takes the target first and the link second: link-out.txt points at a file outside
    // the searched root.
    makeLink(outside.file("far.txt"), dir.file("link-out.txt"));
    makeLink(dir.file("plain.txt"), dir.file("link-in.txt"));
    // A named pipe gives an entry that is neither a regular file nor a folder, so it is expected
    // as notRegularFile.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("pipe")).constData(), 0600), 0);

    FaultyFileSystem fs;
    // Returning true makes that operation fail: listing the folder named unlistable and reading
    // unreadable.txt, so both failures reach the result as skip reasons.
    fs.fails = [&](FaultyFileSystem::Op op, const QString& path) {
        return (op == FaultyFileSystem::Op::list && path.endsWith("/unlistable"))
            || (op == FaultyFileSystem::Op::read && path.endsWith("/unreadable.txt"));
    };
    FolderSearchOptions options = folderOptions();
    // The glob carries a leading space and a trailing newline, yet excluded.log is still expected
    // to be excluded.
    options.excludedGlobs = {QStringLiteral(" *.log\n")};
    options.maximumFileBytes = 99;

    FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("needle"), options, nullptr, &fs);
    EXPECT_EQ(paths(result), QStringList{"plain.txt"});
    EXPECT_EQ(reasonOf(result, ".hidden.txt"), FolderSkipReason::hidden);
    EXPECT_EQ(reasonOf(result, "excluded.log"), FolderSkipReason::excluded);
    EXPECT_EQ(reasonOf(result, "sub/.korimado-backups"), FolderSkipReason::excluded);
    EXPECT_EQ(reasonOf(result, "unlistable"), FolderSkipReason::unreadableFolder);
    EXPECT_EQ(reasonOf(result, "unreadable.txt"), FolderSkipReason::unreadable);
    EXPECT_EQ(reasonOf(result, "binary.txt"), FolderSkipReason::notRoundTrip);
    EXPECT_EQ(reasonOf(result, "big.txt"), FolderSkipReason::tooLarge);
    EXPECT_EQ(reasonOf(result, "link-out.txt"), FolderSkipReason::symbolicLink);
    EXPECT_EQ(reasonOf(result, "link-in.txt"), FolderSkipReason::symbolicLink);
    EXPECT_EQ(reasonOf(result, "pipe"), FolderSkipReason::notRegularFile);

    // Followed, the link inside is the same file as plain.txt and the one outside is refused.
    options.followsSymbolicLinks = true;
    // Including hidden files lets .hidden.txt be searched in the second run, so it joins plain.txt
    // in the found files.
    options.includesHiddenFiles = true;
    result = FolderSearchEngine::search(dir.path(), plainRequest("needle"), options, nullptr, &fs);
    // Once links are followed, a link whose target resolves outside the root is refused as
    // outsideRoot, not as symbolicLink.
    EXPECT_EQ(reasonOf(result, "link-out.txt"), FolderSkipReason::outsideRoot);
    EXPECT_EQ(reasonOf(result, "plain.txt"), FolderSkipReason::duplicate);  // "link-in.txt" sorts first
    EXPECT_EQ(reasonOf(result, "sub/.korimado-backups"), FolderSkipReason::excluded);
    EXPECT_EQ(paths(result), (QStringList{".hidden.txt", "plain.txt"}));
    // visited: .hidden, big, binary, link-in (plain), unreadable, and plain.txt's duplicate is not counted
    EXPECT_EQ(result.visitedFileCount, 5);
}

// A file exactly at maximumFileBytes is searched and one byte more is skipped; each of the 10 'a'
// bytes is one match, giving matchCount 10, and visitedFileCount 2 counts the skipped file too.
TEST(FolderSearch, SizeLimitIsInclusiveAndUnknownSizesAreSearchedOnlyWithoutALimit)
{
    TempDir dir;
    dir.write("exact.txt", QByteArray(10, 'a'));
    dir.write("over.txt", QByteArray(11, 'a'));
    FolderSearchOptions options = folderOptions();
    options.maximumFileBytes = 10;
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("a"), options);
    EXPECT_EQ(paths(result), QStringList{"exact.txt"});
    EXPECT_EQ(result.skippedFiles, (QList<FolderSkippedFile>{{"over.txt", FolderSkipReason::tooLarge}}));
    EXPECT_EQ(result.visitedFileCount, 2);
    EXPECT_EQ(result.matchCount(), 10);
}

TEST(FolderSearch, SymbolicLinkLoopsEndAndFoldersAreListedOnce)
{
    TempDir dir;
    dir.write("a/file.txt", "needle\n");
    // This link leads back to the root, so following it without loop detection would walk the tree
    // again.
    makeLink(dir.path(), dir.file("a/up"));         // back to the root
    makeLink(dir.file("a"), dir.file("b"));         // a second way into a
    // A link to itself never resolves, so it is expected as notRegularFile.
    makeLink(dir.file("self"), dir.file("self"));   // a link to itself
    makeLink(dir.file("missing"), dir.file("dangling"));
    // The absolute target does not exist, yet the entry is refused as outsideRoot rather than
    // notRegularFile like the dangling link inside the root.
    makeLink("/nonexistent-korimado/x", dir.file("dangling-out"));
    FolderSearchOptions options = folderOptions();
    options.followsSymbolicLinks = true;
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("needle"), options);
    EXPECT_EQ(paths(result), QStringList{"a/file.txt"});
    // Only one file is visited, although a, b and a/up all lead to it.
    EXPECT_EQ(result.visitedFileCount, 1);
    EXPECT_EQ(reasonOf(result, "self"), FolderSkipReason::notRegularFile);
    EXPECT_EQ(reasonOf(result, "dangling"), FolderSkipReason::notRegularFile);
    EXPECT_EQ(reasonOf(result, "dangling-out"), FolderSkipReason::outsideRoot);
    // The file is reached once: through b (entered last, so first) a is already listed.
    EXPECT_TRUE(skipped(result, FolderSkipReason::duplicate).isEmpty());
}

TEST(FolderSearch, RootIsResolvedAndBlankOrRelativeRootsAreRefused)
{
    TempDir dir;
    dir.write("real/x.txt", "needle\n");
    makeLink(dir.file("real"), dir.file("alias"));
    // The canonical path resolves the alias link, so every spelling tried below must produce the
    // same rootURL.
    const QString real = QDir(dir.file("real")).canonicalPath();
    // A link, a path with ".." and a trailing slash, and a link followed by "." must all resolve
    // to the real folder.
    for (const QString& root : {dir.file("alias"), dir.file("real/../real/"), dir.file("alias/.")}) {
        const FolderSearchResult result = FolderSearchEngine::search(root, plainRequest("needle"), folderOptions());
        EXPECT_EQ(result.rootURL, real) << root.toStdString();
        EXPECT_EQ(paths(result), QStringList{"x.txt"});
    }
    // Null, blank, relative and "." roots, a missing path and a path to a regular file must all
    // throw invalidRoot with the same fixed description.
    for (const QString& root : {QString(), QStringLiteral("   "), QStringLiteral("real"), QStringLiteral("."),
                                dir.file("nothing-here"), dir.file("real/x.txt")}) {
        try {
            FolderSearchEngine::search(root, plainRequest("needle"), folderOptions());
            ADD_FAILURE() << "searched " << root.toStdString();
        } catch (const FolderSearchError& e) {
            EXPECT_EQ(e.kind(), FolderSearchError::Kind::invalidRoot);
            EXPECT_EQ(e.errorDescription(), QStringLiteral("検索するフォルダが見つかりません。"));
        }
    }
}

TEST(FolderSearch, InvalidExpressionFailsBeforeAnyFileIsRead)
{
    TempDir dir;
    dir.write("x.txt", "needle\n");
    FaultyFileSystem fs;
    // An unclosed group makes the regular expression invalid; the engine's own SearchEngineError
    // is thrown and fs.reads stays 0, so the expression is checked before any file is read.
    SearchRequest request = plainRequest("(unclosed");
    request.options.mode = SearchMode::regularExpression;
    EXPECT_THROW(FolderSearchEngine::search(dir.path(), request, folderOptions(), nullptr, &fs), SearchEngineError);
    EXPECT_EQ(fs.reads, 0);
}

TEST(FolderSearch, WalkIsDepthFirstAndFilesComeInFileBrowserOrder)
{
    TempDir dir;
    // Mixed case and numbers in names: the expected order puts A before a, file2 before File10 by
    // numeric value, and the folder a between them by its path.
    for (const char* name : {"File10.txt", "file2.txt", "A.txt", "a/z.txt"}) dir.write(name, "hit\n");
    // These bytes are expected to fail the round trip, so each file lands in skippedFiles and
    // shows the order the walk reached it.
    for (const char* name : {"b/x.bad", "a/x.bad", "c.bad"}) dir.write(name, QByteArray("\xff\xfe\x00\x81", 4) + "\xff");
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("hit"), folderOptions());
    EXPECT_EQ(paths(result), (QStringList{"A.txt", "a/z.txt", "file2.txt", "File10.txt"}));
    // Root entries first (c.bad), then subfolders in descending order: b before a.
    QStringList order;
    for (const FolderSkippedFile& s : result.skippedFiles) order.push_back(s.path);
    EXPECT_EQ(order, (QStringList{"c.bad", "b/x.bad", "a/x.bad"}));

    FolderSearchOptions flat = folderOptions();
    // Without recursion only the root's own files are searched and folders a and b are not
    // entered.
    flat.recursive = false;
    const FolderSearchResult top = FolderSearchEngine::search(dir.path(), plainRequest("hit"), flat);
    EXPECT_EQ(paths(top), (QStringList{"A.txt", "file2.txt", "File10.txt"}));
}

// Files the workers skip and entries the walk skips itself (links) come in traversal order.
TEST(FolderSearch, ManyFilesKeepTraversalOrderWhateverTheWorkersDo)
{
    TempDir dir;
    QStringList expectedSkips;
    QStringList expectedFiles;
    // 300 files spread over d0, d1 and d2 by i modulo 3; the three-digit zero padding makes plain
    // string sorting match the expected order.
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("d%1/f%2.txt").arg(i % 3).arg(i, 3, 10, QChar(u'0'));
        // Every fourth file gets undecodable bytes and is skipped: 75 of 300.
        if (i % 4 == 0) {
            dir.write(name, QByteArray("\xff\xfe\x00\x81", 4) + "\xff");
        } else {
            // The other files grow by 97 bytes each, up to about 29 KB, so workers take uneven
            // time on them and results can finish out of order.
            dir.write(name, QByteArray(i * 97, 'x') + "hit\n");
            expectedFiles.push_back(name);
        }
        // Every fifth file gets a link beside it named with an "l" before .txt; with default
        // options each link is expected as a skip.
        if (i % 5 == 0) makeLink(dir.file(name), dir.file(QString(name).replace(QStringLiteral(".txt"), QStringLiteral("l.txt"))));
    }
    // Expected skip order: folders from d2 down to d0, and within each folder by ascending number,
    // with fNNN.txt before fNNNl.txt because '.' sorts before 'l'.
    for (int d = 2; d >= 0; --d) {
        for (int i = d; i < 300; i += 3) {
            if (i % 4 == 0) expectedSkips.push_back(QStringLiteral("d%1/f%2.txt").arg(d).arg(i, 3, 10, QChar(u'0')));
            if (i % 5 == 0) expectedSkips.push_back(QStringLiteral("d%1/f%2l.txt").arg(d).arg(i, 3, 10, QChar(u'0')));
        }
    }
    // Found files come out sorted by relative path; all names here are lowercase and equal length,
    // so std::sort gives the same order.
    std::sort(expectedFiles.begin(), expectedFiles.end());
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("hit"), folderOptions());
    QStringList skips;
    for (const FolderSkippedFile& s : result.skippedFiles) skips.push_back(s.path);
    EXPECT_EQ(skips, expectedSkips);
    EXPECT_EQ(paths(result), expectedFiles);
    // The 75 undecodable files count as visited while the links do not, and 300 − 75 = 225 files
    // each hold one hit.
    EXPECT_EQ(result.visitedFileCount, 300);
    EXPECT_EQ(result.matchCount(), 225);
}

TEST(FolderSearch, HitsCarryLineColumnAndExcerpt)
{
    TempDir dir;
    // One line of 1000 characters, with the hit starting at offset 600, so column 601.
    const QByteArray longLine = QByteArray(600, 'x') + "hit" + QByteArray(397, 'y');
    dir.write("crlf.txt", "hit one\r\n\tindented hit\r\n");
    dir.write("long.txt", longLine);
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("hit"), folderOptions());
    ASSERT_EQ(result.files.size(), 2);
    const FolderSearchFile& crlf = result.files[0];
    EXPECT_EQ(crlf.format.lineEnding, LineEnding::crlf);
    // The result keeps what proves the bytes, not the bytes; the excerpts beyond the first are made
    // when asked for.
    EXPECT_EQ(crlf.stamp, FolderContentStamp::of(QByteArray("hit one\r\n\tindented hit\r\n")));
    EXPECT_TRUE(crlf.originalData.isEmpty() && crlf.text.isEmpty());
    ASSERT_EQ(crlf.hits.size(), 2);
    // "hit one\r\n" is 9 characters and "\tindented " is 10, so the second hit is at offset 19,
    // column 11 (the tab counts as one); only the first hit carries a stored excerpt.
    EXPECT_EQ(crlf.hits[0], (FolderSearchHit{TextRange(0, 3), 1, 1, "hit one"}));
    EXPECT_EQ(crlf.hits[1], (FolderSearchHit{TextRange(19, 3), 2, 11, QString()}));
    EXPECT_EQ(FolderSearchEngine::excerpts(crlf), (QStringList{"hit one", "\tindented hit"}));
    // Changing the bytes on disk makes the stamp disagree, so excerpts returns nullopt instead of
    // excerpts from changed text.
    dir.write("crlf.txt", "hit one\r\n\tindented hit!\r\n");
    EXPECT_EQ(FolderSearchEngine::excerpts(crlf), std::nullopt);
    const FolderSearchHit& hit = result.files[1].hits.at(0);
    EXPECT_EQ(hit.line, 1);
    EXPECT_EQ(hit.column, 601);
    // The long line is cut to 240 user-perceived characters: 237 'x' plus an ellipsis, as
    // FolderExcerpts::truncated does.
    EXPECT_EQ(hit.excerpt, QString(237, u'x') + QChar(0x2026));
}

TEST(FolderSearch, MatchRightAfterALineBreakStartsItsLine)
{
    TempDir dir;
    dir.write("a.txt", "ab\r\nhit\rhit\xc2\x85hit");
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("hit"), folderOptions());
    ASSERT_EQ(result.files.size(), 1);
    ASSERT_EQ(result.files[0].hits.size(), 3);
    const std::optional<QStringList> excerpts = FolderSearchEngine::excerpts(result.files[0]);
    ASSERT_TRUE(excerpts);
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(result.files[0].hits[i].line, i + 2);
        EXPECT_EQ(result.files[0].hits[i].column, 1);
        EXPECT_EQ(excerpts->at(i), "hit");
    }
}

TEST(FolderSearch, RecordsWhatAReplacementMustLaterProve)
{
    TempDir dir;
    const QString rw = dir.write("rw.txt", "hit\n");
    // The file begins with a UTF-8 byte order mark, which is expected to be recorded in
    // format.bom.
    const QString ro = dir.write("ro.txt", "\xef\xbb\xbfhit\n");
    ::chmod(QFile::encodeName(rw).constData(), 0640);
    ::chmod(QFile::encodeName(ro).constData(), 0444);
    const QString gone = dir.write("noattr.txt", "hit\n");
    FaultyFileSystem fs;
    int looks = 0;
    // The second look at noattr.txt (after its hits are known) fails.
    fs.fails = [&](FaultyFileSystem::Op op, const QString& path) {
        // The first attribute look at noattr.txt succeeds and later ones fail, so the look made
        // after its hits are known finds nothing.
        return op == FaultyFileSystem::Op::attributes && path == gone && ++looks > 1;
    };
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("hit"), folderOptions(), nullptr, &fs);
    ASSERT_EQ(paths(result), (QStringList{"noattr.txt", "ro.txt", "rw.txt"}));
    // With the later look failing, no permissions are recorded for noattr.txt.
    EXPECT_FALSE(result.files[0].posixPermissions.has_value());
    // Nor is it said to be writable: the system did not confirm it.
    EXPECT_FALSE(result.files[0].isWritable);
    EXPECT_TRUE(result.files[1].format.bom);
    EXPECT_EQ(result.files[1].posixPermissions, 0444u);
    EXPECT_FALSE(result.files[1].isWritable);
    EXPECT_EQ(result.files[2].posixPermissions, 0640u);
    EXPECT_TRUE(result.files[2].isWritable);
    EXPECT_TRUE(result.files[2].modificationDate.has_value());
    EXPECT_EQ(result.files[2].url, rw);
}

TEST(FolderSearch, CancellationEndsTheWalk)
{
    TempDir dir;
    dir.write("a/x.txt", "hit\n");
    // Seen by the search core first: its own error comes through unchanged.
    auto token = SearchCancellationToken::make();
    // Cancelled before the search starts, the search core throws its own SearchEngineError, not
    // FolderSearchError.
    token->cancel();
    EXPECT_THROW(FolderSearchEngine::search(dir.path(), plainRequest("hit"), folderOptions(), token.get()),
                 SearchEngineError);
    // Cancelled while walking: the next entry sees it.
    auto later = SearchCancellationToken::make();
    FaultyFileSystem fs;
    // before runs ahead of each operation; cancelling during the first listing lets the walk
    // notice it at the next entry and throw FolderSearchError with the cancellation description.
    fs.before = [&](FaultyFileSystem::Op op, const QString&) {
        if (op == FaultyFileSystem::Op::list) later->cancel();
    };
    try {
        FolderSearchEngine::search(dir.path(), plainRequest("hit"), folderOptions(), later.get(), &fs);
        ADD_FAILURE();
    } catch (const FolderSearchError& e) {
        EXPECT_EQ(e.errorDescription(), QStringLiteral("フォルダ内検索を中止しました。"));
    }
}

TEST(FolderSearch, CancellingWhileFilesAreBeingReadEndsWithCancellation)
{
    TempDir dir;
    // 200 files of about 5 KB keep the workers reading long enough for the cancel to land
    // mid-search.
    for (int i = 0; i < 200; ++i) dir.write(QStringLiteral("f%1.txt").arg(i), QByteArray(5000, 'x') + "hit\n");
    auto token = SearchCancellationToken::make();
    FaultyFileSystem fs;
    // The counter is atomic because before is called from the reading workers.
    std::atomic<int> reads{0};
    fs.before = [&](FaultyFileSystem::Op op, const QString&) {
        if (op == FaultyFileSystem::Op::read && ++reads == 20) token->cancel();
    };
    EXPECT_TRUE(searchEndsCancelled(dir.path(), token.get(), &fs));
    // Fewer than 200 reads shows the workers stop reading once the token is cancelled.
    EXPECT_LT(fs.reads.load(), 200);
}

TEST(FolderSearchPaths, InsideRelativeAndLineStarts)
{
    EXPECT_TRUE(FolderSearchPaths::isInside("/r", "/r"));
    EXPECT_TRUE(FolderSearchPaths::isInside("/r/a", "/r"));
    // Inside is decided per path component, so /rb is not inside /r even though the text starts
    // the same way.
    EXPECT_FALSE(FolderSearchPaths::isInside("/rb/a", "/r"));
    EXPECT_TRUE(FolderSearchPaths::isInside("/a", "/"));
    EXPECT_EQ(FolderSearchPaths::relativePath("/r/a/b.txt", "/r"), "a/b.txt");
    // A path equal to the root gives the root's last component, and a path outside it gives only
    // its file name.
    EXPECT_EQ(FolderSearchPaths::relativePath("/r", "/r"), "r");
    EXPECT_EQ(FolderSearchPaths::relativePath("/other/c.txt", "/r"), "c.txt");
    EXPECT_EQ(FolderSearchPaths::relativePath("/a/b", "/"), "a/b");
    // Only line starts are listed: a text ending in a break gets no entry after that break, and
    // the empty text still has one line at 0.
    EXPECT_EQ(FolderSearchPaths::lineStarts("a\r\nb\n"), (std::vector<qsizetype>{0, 3}));
    // U+2028, U+2029 and U+0085 count as breaks; U+0085 is the last character, so no start follows
    // it.
    EXPECT_EQ(FolderSearchPaths::lineStarts(QString::fromUtf16(u"a\u2028b\u2029\u0085")), (std::vector<qsizetype>{0, 2, 4}));
    EXPECT_EQ(FolderSearchPaths::lineStarts(""), (std::vector<qsizetype>{0}));
}

TEST(FolderSearchPaths, LineStartsUpToAHitPlaceItAsTheWholeTextDoes)
{
    // Breaks of every kind, a CR LF pair across the place where the walk stops, tabs and form
    // feeds (which look like breaks to the quick scan), and a text ending with and without a break.
    const QString texts[] = {
        QString::fromUtf16(u"ab\r\ncd\tef\ng\rh\u0085i\u2028j\u2029k\fl\r\n"),
        QString::fromUtf16(u"\r\n\r\n\n\rx\u2029"),
        QStringLiteral("one line only"),
        QString(),
    };
    // Zero-length matches at every location up to through check that placing them with partial
    // line starts agrees with the whole list.
    const auto matchAt = [](qsizetype location) {
        SearchMatch match;
        match.range = TextRange(location, 0);
        return match;
    };
    for (const QString& text : texts) {
        const std::vector<qsizetype> whole = FolderSearchPaths::lineStarts(text);
        for (qsizetype through = 0; through <= text.size(); ++through) {
            // The starts found up to through must be a prefix of the whole list and never longer.
            const std::vector<qsizetype> part = FolderSearchPaths::lineStarts(text, through);
            ASSERT_LE(part.size(), whole.size()) << through;
            EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin())) << through;
            QList<SearchMatch> matches;
            for (qsizetype at = 0; at <= through; ++at) matches.push_back(matchAt(at));
            EXPECT_EQ(FolderExcerpts::placedHits(text, part, matches, matches.size(), nullptr),
                      FolderExcerpts::placedHits(text, whole, matches, matches.size(), nullptr))
                << qPrintable(text) << " " << through;
        }
    }
    // lastLocation gives the largest location whatever the list order, and 0 for no matches.
    EXPECT_EQ(FolderExcerpts::lastLocation({matchAt(9), matchAt(4)}), 9);
    EXPECT_EQ(FolderExcerpts::lastLocation({}), 0);
}

TEST(FolderExcerpts, CountUserPerceivedCharacters)
{
    const QString accented = QString::fromUtf16(u"e\u0301");
    // e with a combining acute counts as one character, so 240 of them fit a 240 limit; 241 keep
    // 237 and add an ellipsis.
    EXPECT_EQ(FolderExcerpts::truncated(accented.repeated(240), 240), accented.repeated(240));
    EXPECT_EQ(FolderExcerpts::truncated(accented.repeated(241), 240), accented.repeated(237) + QChar(0x2026));
    const QString flag = QString::fromUtf16(u"\U0001F1EF\U0001F1F5");
    // Each pair of regional indicators forms one flag and counts as one character: 600 flags at
    // limit 500 keep 497 plus the ellipsis.
    EXPECT_EQ(FolderExcerpts::truncated(flag.repeated(600), 500), flag.repeated(497) + QChar(0x2026));
    // Only newline characters are trimmed, and a final break's empty line has an empty excerpt.
    EXPECT_EQ(FolderExcerpts::hitExcerpt("\f  x\v\r\n", 0, 7, 3), "  x");
    // The hit at offset 3 sits on the empty line after the final break, so its excerpt is empty.
    EXPECT_EQ(FolderExcerpts::hitExcerpt("ab\n", 0, 3, 3), "");
    // Each CR LF counts as one character and comes out as "\n", so 497 characters (248 "a\n" pairs
    // and one "a") stay before the ellipsis, the same count as the flags.
    EXPECT_EQ(FolderExcerpts::previewExcerpt(QString("a\r\n").repeated(600)), QString("a\n").repeated(248) + "a" + QChar(0x2026));
}

TEST(FolderSearch, NamesThatAreNotUtf8AreWalkedAndOpenedByTheirBytes)
{
    TempDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    // Latin-1 names, as an old archive leaves them: a folder and a file in it, and a file beside.
    ASSERT_EQ(::mkdir((root + "/d\xe9j\xe0").constData(), 0755), 0);
    for (const QByteArray& name : {QByteArray("/d\xe9j\xe0/a.txt"), QByteArray("/caf\xe9.txt")}) {
        const int fd = ::open((root + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "hit\n", 4), 4);
        ::close(fd);
    }
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("hit"), folderOptions());
    EXPECT_TRUE(result.skippedFiles.isEmpty());
    ASSERT_EQ(result.files.size(), 2);
    EXPECT_EQ(result.visitedFileCount, 2);
    QSet<QByteArray> names;
    for (const FolderSearchFile& file : result.files) {
        // encodedFileName turns the reported relative path back into the name's original bytes.
        names.insert(encodedFileName(file.relativePath));
        EXPECT_EQ(FolderSearchEngine::excerpts(file), QStringList{"hit"});
    }
    EXPECT_EQ(names, (QSet<QByteArray>{"caf\xe9.txt", "d\xe9j\xe0/a.txt"}));
    // A byte that is not valid UTF-8 decodes to a lone surrogate, U+DC00 plus the byte value,
    // which keeps the bytes recoverable.
    EXPECT_EQ(decodedFileName("caf\xe9.txt"), QStringLiteral("caf") + QChar(0xDCE9) + QStringLiteral(".txt"));
    // Valid UTF-8 decodes to the ordinary character.
    EXPECT_EQ(decodedFileName("caf\xc3\xa9"), QStringLiteral("café"));
}

// An expression that backtracks without end on one file gives up that file, named in the results
// with the time limit, and the other files are still searched; the user's cancel still ends all.
TEST(FolderSearch, AFileOverItsTimeLimitIsSkippedAndTheSearchGoesOn)
{
    TempDir dir;
    dir.write("a-good.txt", "aaaa\n");
    // Thirty 'a' followed by 'b' make (a+)+$ fail only after trying a great many ways to split the
    // run.
    dir.write("b-hostile.txt", QByteArray(30, 'a') + "b\n");
    dir.write("c-good.txt", "xx aa\n");
    SearchRequest request = plainRequest(QStringLiteral("(a+)+$"));
    request.options.mode = SearchMode::regularExpression;
    request.options.isMultiline = true;
    FolderSearchOptions options = folderOptions();
    // With a 300 ms limit per file, only the hostile file is expected to be given up.
    options.fileTimeLimitMilliseconds = 300;

    QElapsedTimer timer;
    timer.start();
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), request, options);
    // The 20-second bound shows the hostile file is abandoned rather than searched to the end.
    EXPECT_LT(timer.elapsed(), 20'000);
    EXPECT_EQ(paths(result), QStringList({"a-good.txt", "c-good.txt"}));
    EXPECT_EQ(reasonOf(result, "b-hostile.txt"), QStringLiteral("検索の制限時間（1秒）を超えました"));

    // Cancelled while the hostile file is searched: the search ends as cancelled, not as a skip.
    options.fileTimeLimitMilliseconds = 600'000;
    auto token = SearchCancellationToken::make();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        token->cancel();
    });
    bool cancelled = false;
    timer.restart();
    // Either error type is accepted, since the cancel may be seen by the search core or by the
    // walk.
    try {
        FolderSearchEngine::search(dir.path(), request, options, token.get());
    } catch (const FolderSearchError& e) {
        cancelled = e.kind() == FolderSearchError::Kind::cancelled;
    } catch (const SearchEngineError& e) {
        cancelled = e.kind() == SearchEngineError::Kind::cancelled;
    }
    // The thread is joined before the checks so that it no longer uses the token when the token
    // goes out of scope.
    canceller.join();
    EXPECT_TRUE(cancelled);
    EXPECT_LT(timer.elapsed(), 20'000);
}
