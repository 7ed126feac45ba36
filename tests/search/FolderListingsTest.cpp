/*
 * Checks FolderListings, which turns a folder into a sorted list of named entries with kinds,
 * either at once through sortedListing or read ahead concurrently and later claimed with take. It
 * also checks that the folder search built on these listings keeps one walk order, skip order and
 * count when listings fail, files vanish, folders are listed in parallel or a cancel arrives.
 * FaultyFileSystem drives the odd cases: its fails hook makes an operation on a matching path
 * fail, and its before hook runs first and can stall or cancel. take calls its callback while it
 * waits, and that callback may throw to abandon the wait.
 */
#include "search/folder/FolderListings.h"
#include "search/engine/SearchEngineError.h"
#include "search/folder/FolderSearchEngine.h"
#include "support/TestSupport.h"
#include "search/FolderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace korimado;
using namespace korimado::test;

namespace {

// A listing with no value, as a failed one gives, flattens to an empty list through value_or, so
// here a failure compares equal to an empty folder; checks that must tell them apart test
// has_value first.
QStringList names(const FolderListings::Listing& listing)
{
    QStringList out;
    for (const FolderListingEntry& listed : listing.value_or(std::vector<FolderListingEntry>())) out.push_back(listed.name);
    return out;
}

}  // namespace

TEST(FolderListings, ReadAheadOrNotEveryFolderComesInTheSameOrderWithTheSameKinds)
{
    TempDir dir;
    // A decomposed name sorts as its composed form; a supplementary character after U+E000..U+FFFF.
    const QString decomposed = QStringLiteral("e\u0301.txt");
    for (const QString& name : {QStringLiteral("b.txt"), QStringLiteral("\uE000.txt"), QStringLiteral("\U0001F600.txt"),
                                QStringLiteral("\u00E9a.txt"), decomposed, QStringLiteral("a.txt")})
        dir.write(name, "x");
    // The folder sub is expected between b.txt and the non-ASCII names, so folders and files are
    // sorted together by name, not grouped by kind.
    dir.write("sub/inner.txt", "x");
    FolderFileSystem& fs = FolderFileSystem::standard();
    const FolderListings::Listing direct = FolderListings::sortedListing(fs, dir.path());
    // Traced: the decomposed "é.txt" sorts before "éa.txt" because, once composed, the character
    // after é is '.' (0x2E) against 'a' (0x61); U+E000 sorts before U+1F600 by code point,
    // although in UTF-16 the emoji's first unit, 0xD83D, is the smaller.
    const QStringList expected{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("sub"), decomposed,
                               QStringLiteral("\u00E9a.txt"), QStringLiteral("\uE000.txt"), QStringLiteral("\U0001F600.txt")};
    EXPECT_EQ(names(direct), expected);

    FolderListings listings(fs, 2);
    listings.readAhead(dir.path());
    listings.readAhead(dir.path());  // asked twice, read once and taken once
    // The empty callback never cancels; take waits for the read-ahead started above and hands over
    // its result.
    const FolderListings::Listing ahead = listings.take(dir.path(), [] {});
    ASSERT_TRUE(ahead.has_value());
    // Entry by entry, the read-ahead result must match the direct listing in both name and kind,
    // not just in its set of names.
    ASSERT_EQ(ahead->size(), direct->size());
    for (size_t i = 0; i < ahead->size(); ++i) {
        EXPECT_EQ((*ahead)[i].name, (*direct)[i].name);
        EXPECT_EQ((*ahead)[i].kind, (*direct)[i].kind);
    }
    // Taken again, it is listed anew rather than handed out twice.
    EXPECT_EQ(names(listings.take(dir.path(), [] {})), expected);
    // A FolderListings that never read this folder ahead still answers take by listing it then,
    // here the subfolder with its one file.
    EXPECT_EQ(names(FolderListings(fs, 0).take(dir.file("sub"), [] {})), QStringList{"inner.txt"});
}

TEST(FolderListings, AFailedListingReadAheadIsNoneAndAWaitCanBeCancelled)
{
    TempDir dir;
    dir.write("locked/x.txt", "x");
    FaultyFileSystem fs;
    std::atomic<bool> release{false};
    // Listing fails only for a path ending in /locked; every other operation and path goes
    // through.
    fs.fails = [&](FaultyFileSystem::Op op, const QString& path) { return op == FaultyFileSystem::Op::list && path.endsWith("/locked"); };
    // Stalls the listing of /slow by yielding until release is set, so take is left waiting and
    // must keep polling its callback.
    fs.before = [&](FaultyFileSystem::Op op, const QString& path) {
        while (op == FaultyFileSystem::Op::list && path.endsWith("/slow") && !release) std::this_thread::yield();
    };
    FolderListings listings(fs, 1);
    listings.readAhead(dir.file("locked"));
    // A read-ahead that failed is handed over by take as no value rather than as an exception.
    EXPECT_FALSE(listings.take(dir.file("locked"), [] {}).has_value());

    dir.write("slow/y.txt", "y");
    listings.readAhead(dir.file("slow"));
    // The callback throws only on its second call, so take must call it more than once while the
    // listing is stalled and let the throw pass out of it.
    int polls = 0;
    EXPECT_THROW(listings.take(dir.file("slow"),
                               [&] {
                                   if (++polls == 2) throw std::runtime_error("cancelled");
                               }),
                 std::runtime_error);
    release = true;  // the listing still running ends before the listings go
}

TEST(FolderListings, AWideDeepTreeWithAnUnlistableFolderKeepsTheWalksOrder)
{
    TempDir dir;
    QStringList expectedSkips;
    // Folders are taken last pushed first: d9 before d0, and within each, e2 before e0.
    for (int d = 9; d >= 0; --d) {
        for (int e = 2; e >= 0; --e) {
            const QString folder = QStringLiteral("d%1/e%2").arg(d).arg(e);
            dir.write(folder + "/hit.txt", "hit\n");
            // The NUL byte makes bin.dat one of the expected skips rather than a searched file.
            dir.write(folder + "/bin.dat", QByteArray("\x00\x01", 2));
            if (d == 4 && e == 1) {
                expectedSkips.push_back(folder);
                continue;
            }
            expectedSkips.push_back(folder + "/bin.dat");
        }
    }
    FaultyFileSystem fs;
    fs.fails = [](FaultyFileSystem::Op op, const QString& path) { return op == FaultyFileSystem::Op::list && path.endsWith("/d4/e1"); };
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("hit"), folderOptions(), nullptr, &fs);
    QStringList skips;
    for (const FolderSkippedFile& s : result.skippedFiles) skips.push_back(s.path);
    EXPECT_EQ(skips, expectedSkips);
    EXPECT_EQ(result.files.size(), 29);
    EXPECT_EQ(result.visitedFileCount, 58);
}

// Folders are listed on every core unless links are followed; in a tree without links both
// walks must give the very same result, skips in traversal order included.
TEST(FolderListings, ATreeListedOnEveryCoreGivesWhatTheOneThreadWalkGives)
{
    TempDir dir;
    // Folder dN holds (N mod 4)+1 subfolders, each with 40+7N files: d0 has one subfolder of 40
    // files, and d11 has four of 117 each.
    for (int d = 0; d < 12; ++d) {
        for (int e = 0; e < (d % 4) + 1; ++e) {
            const QString folder = QStringLiteral("d%1/e%2").arg(d).arg(e);
            for (int f = 0; f < 40 + d * 7; ++f) {
                const QString name = folder + QStringLiteral("/F%1.txt").arg(f);
                // Every ninth file starts with an ELF header and is expected among the skips;
                // d0/e0 alone gives five, at f = 0, 9, 18, 27 and 36, which is how the skips pass
                // 100.
                if (f % 9 == 0) dir.write(name, QByteArray("\x7f" "ELF\0", 5));
                else if (f % 7 == 0) dir.write(QStringLiteral("%1/.h%2").arg(folder).arg(f), "hit\n");
                else dir.write(name, f % 3 ? QByteArray("hit ") + QByteArray::number(f) + "\nhit\n" : QByteArray("miss\n"));
            }
        }
        dir.write(QStringLiteral("d%1/top.txt").arg(d), "hit\n");
        // d0, d5 and d10 get a locked folder whose listing fails, which adds folder skips to both
        // walks.
        if (d % 5 == 0) dir.write(QStringLiteral("d%1/locked/x.txt").arg(d), "hit\n");
    }
    // Second names of files: counted once, listed together.
    ASSERT_EQ(::link(QFile::encodeName(dir.file("d3/top.txt")).constData(), QFile::encodeName(dir.file("d1/again.txt")).constData()), 0);
    // Matches the *.log glob excluded below, so it is left out although it holds a hit.
    dir.write("d2/skip.log", "hit\n");
    FaultyFileSystem fs;
    fs.fails = [](FaultyFileSystem::Op op, const QString& path) { return op == FaultyFileSystem::Op::list && path.endsWith("/locked"); };
    FolderSearchOptions options = folderOptions();
    options.excludedGlobs = {QStringLiteral("*.log")};
    const FolderSearchResult tree = FolderSearchEngine::search(dir.path(), plainRequest("hit"), options, nullptr, &fs);
    // Following links takes the one-thread walk, so the second search is the reference that the
    // parallel one is compared against.
    options.followsSymbolicLinks = true;
    const FolderSearchResult oneThread = FolderSearchEngine::search(dir.path(), plainRequest("hit"), options, nullptr, &fs);

    EXPECT_EQ(tree.skippedFiles, oneThread.skippedFiles);
    EXPECT_EQ(tree.visitedFileCount, oneThread.visitedFileCount);
    ASSERT_EQ(tree.files.size(), oneThread.files.size());
    for (qsizetype i = 0; i < tree.files.size(); ++i) {
        EXPECT_EQ(tree.files[i].relativePath, oneThread.files[i].relativePath);
        EXPECT_EQ(tree.files[i].otherNames, oneThread.files[i].otherNames);
        EXPECT_EQ(tree.files[i].hits, oneThread.files[i].hits);
    }
    EXPECT_EQ(tree.matchCount(), oneThread.matchCount());
    EXPECT_GT(tree.skippedFiles.size(), 100);
}

// A listed file that is gone when its worker looks is no regular file: the batch it came in
// still ends, and the walk with it.
TEST(FolderListings, AFileGoneBeforeItsWorkerLooksEndsItsBatch)
{
    TempDir dir;
    // Names are zero-padded to three digits, so the suffix /f070.txt matches exactly one file and
    // the 150 entries sort in numeric order.
    for (int f = 0; f < 150; ++f) dir.write(QStringLiteral("a/f%1.txt").arg(f, 3, 10, QChar(u'0')), "hit\n");
    FaultyFileSystem fs;
    // Both the attribute lookup and the read of f070 fail, as for a file removed after it was
    // listed.
    fs.fails = [](FaultyFileSystem::Op op, const QString& path) {
        return (op == FaultyFileSystem::Op::attributes || op == FaultyFileSystem::Op::read) && path.endsWith("/f070.txt");
    };
    // Each walk mode must give the same outcome: 149 files with hits and f070 as the only skip.
    for (bool followsLinks : {false, true}) {
        FolderSearchOptions options = folderOptions();
        options.followsSymbolicLinks = followsLinks;
        const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("hit"), options, nullptr, &fs);
        EXPECT_EQ(result.files.size(), 149);
        ASSERT_EQ(result.skippedFiles.size(), 1);
        EXPECT_EQ(result.skippedFiles[0].path, QStringLiteral("a/f070.txt"));
    }
}

// A cancel seen in one folder ends the search while other folders are still being listed and
// searched: they end first, and the search reports the cancel.
TEST(FolderListings, ACancelAmongManyFoldersEndsTheSearchAfterItsTasks)
{
    TempDir dir;
    for (int d = 0; d < 40; ++d) {
        // Forty subfolders, s0 to s39, are spread over d0 to d7 with 30 files each: 1200 files,
        // all of which hit.
        for (int f = 0; f < 30; ++f) dir.write(QStringLiteral("d%1/s%2/f%3.txt").arg(d % 8).arg(d).arg(f), "hit\n");
    }
    for (int round = 0; round < 5; ++round) {
        auto token = SearchCancellationToken::make();
        FaultyFileSystem fs;
        std::atomic<int> reads{0};
        fs.before = [&](FaultyFileSystem::Op op, const QString&) {
            // Cancels on read 50, 150, 250, 350 or 450 depending on the round, moving the cancel
            // to different points of the walk.
            if (op == FaultyFileSystem::Op::read && ++reads == 50 + round * 100) token->cancel();
        };
        EXPECT_TRUE(searchEndsCancelled(dir.path(), token.get(), &fs));
        // Fewer than 1200 reads shows the cancel stopped work before every file was read.
        EXPECT_LT(reads.load(), 1200);
    }
}
