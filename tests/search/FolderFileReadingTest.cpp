#include "document/TextCodec.h"
#include "search/folder/FolderBytePrefilter.h"
#include "search/engine/SearchEngine.h"
#include "search/engine/SearchEngineError.h"
#include "search/folder/FolderSearchEngine.h"
#include "search/folder/FolderSearchError.h"
#include "search/FolderTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace korimado;
using namespace korimado::test;

namespace {

QStringList skippedAs(const FolderSearchResult& result)
{
    QStringList out;
    for (const FolderSkippedFile& s : result.skippedFiles) out.push_back(s.path + u' ' + s.reason);
    return out;
}

}  // namespace

TEST(FolderFileReading, ABinaryIsRefusedFromItsFirstBlockAndTheRestIsNotRead)
{
    TempDir dir;
    QByteArray binary("\x7f" "ELF\0\x02\x01", 7);
    binary += QByteArray(4 << 20, 'x');  // a text-looking body the search never needs
    dir.write("big.bin", binary);
    QByteArray buffer;
    const FolderReadOutcome outcome = FolderFileSystem::standard().readFileInto(
        dir.file("big.bin"), 20 << 20, buffer, 65536, &FolderBytePrefilter::isRefusedByCodec, nullptr);
    EXPECT_EQ(outcome, FolderReadOutcome::refused);
    EXPECT_EQ(buffer.size(), 65536);

    // A NUL past the first block is found all the same, once the whole file is read.
    QByteArray late(200000, 'a');
    late[150000] = '\0';
    dir.write("late.txt", late);
    EXPECT_EQ(FolderFileSystem::standard().readFileInto(dir.file("late.txt"), 20 << 20, buffer, 65536,
                                                        &FolderBytePrefilter::isRefusedByCodec, nullptr),
              FolderReadOutcome::read);
    EXPECT_EQ(buffer, late);

    // Marked UTF-16 holds NULs and is text.
    dir.write("utf16.txt", QByteArray("\xff\xfe" "a\0b\0", 6));
    EXPECT_EQ(FolderFileSystem::standard().readFileInto(dir.file("utf16.txt"), 20 << 20, buffer, 65536,
                                                        &FolderBytePrefilter::isRefusedByCodec, nullptr),
              FolderReadOutcome::read);

    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest(QStringLiteral("a")), folderOptions());
    const QStringList skipped = skippedAs(result);
    EXPECT_TRUE(skipped.contains(QStringLiteral("big.bin ") + FolderSkipReason::notRoundTrip)) << skipped.join(u'\n').toStdString();
    EXPECT_TRUE(skipped.contains(QStringLiteral("late.txt ") + FolderSkipReason::notRoundTrip));
    ASSERT_EQ(result.files.size(), 1);
    EXPECT_EQ(result.files[0].relativePath, QStringLiteral("utf16.txt"));
}

TEST(FolderFileReading, OneBufferServesFilesOfEverySizeInTurn)
{
    TempDir dir;
    const QByteArray large = QByteArray("0123456789abcdef").repeated(1 << 16);
    const QByteArray small("tiny\n");
    dir.write("large.txt", large);
    dir.write("small.txt", small);
    dir.write("empty.txt", "");
    QByteArray buffer;
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, bytes] : {std::pair{"large.txt", large}, std::pair{"small.txt", small}, std::pair{"empty.txt", QByteArray()}}) {
            const FolderReadOutcome outcome = FolderFileSystem::standard().readFileInto(
                dir.file(QString::fromLatin1(name)), 20 << 20, buffer, 4096, &FolderBytePrefilter::isRefusedByCodec, nullptr);
            EXPECT_EQ(outcome, FolderReadOutcome::read) << name;
            EXPECT_EQ(buffer, bytes) << name;
        }
    }
    // The limit still shows as one byte more than allowed.
    EXPECT_EQ(FolderFileSystem::standard().readFileInto(dir.file("large.txt"), 100, buffer, 4096, nullptr, nullptr),
              FolderReadOutcome::read);
    EXPECT_EQ(buffer.size(), 101);
}

TEST(FolderFileReading, FilesWithHitsCarryTheLineEndingsTheirBytesHave)
{
    TempDir dir;
    dir.write("lf.txt", "one hit\nline\n");
    dir.write("crlf.txt", "\tone\t\r\n\thit\t\r\n");
    dir.write("cr.txt", "hit\rline\r");
    dir.write("mixed.txt", "hit\r\nline\nmore\r");
    dir.write("none.txt", "no break, a hit");
    dir.write("miss.txt", "nothing\r\n");
    for (const SearchMode mode : {SearchMode::text, SearchMode::regularExpression}) {
        SearchRequest request = plainRequest(QStringLiteral("hit"));
        request.options.mode = mode;
        const FolderSearchResult result = FolderSearchEngine::search(dir.path(), request, folderOptions());
        ASSERT_EQ(result.files.size(), 5);
        for (const FolderSearchFile& file : result.files) {
            const TextFormat expected = TextCodec::decode(test::readFile(file.url)).format;
            EXPECT_EQ(file.format, expected) << file.relativePath.toStdString();
        }
    }
    // A pattern with a break is given each file's own ending before it is looked for.
    const FolderSearchResult across = FolderSearchEngine::search(dir.path(), plainRequest(QStringLiteral("one\t\n\thit")), folderOptions());
    ASSERT_EQ(across.files.size(), 1);
    EXPECT_EQ(across.files[0].relativePath, QStringLiteral("crlf.txt"));
    EXPECT_EQ(across.files[0].format.lineEnding, LineEnding(LineEnding::crlf));
}

// Large files are first looked at block by block; those that may have a hit are read and searched
// on a thread of their own, their bytes dropped before the search: each, among small ones, gives
// what its bytes searched alone give, whatever falls on a block's edge.
TEST(FolderFileReading, LargeFilesAmongSmallOnesGiveWhatTheirBytesGive)
{
    TempDir dir;
    QByteArray crlf;
    for (int i = 0; crlf.size() < (3 << 19); ++i)
        crlf += i % 700 == 0 ? QByteArray("a hit on line ") + QByteArray::number(i) + "\r\n" : QByteArray("filler text\r\n");
    QByteArray latin1;
    while (latin1.size() < (3 << 19)) latin1 += "caf\xe9 au lait, a hit\n";
    QByteArray binary("\x7f" "ELF\0\x02\x01", 7);
    while (binary.size() < (2 << 20)) binary += "a hit in a binary\n";
    dir.write("big-crlf.txt", crlf);
    dir.write("big-latin1.txt", latin1);
    dir.write("big-miss.txt", QByteArray("nothing here\n").repeated(200000));
    dir.write("big.bin", binary);
    dir.write("small-latin1.txt", "caf\xe9 au lait, a hit\n");
    const QByteArray wide = QByteArray("\xe3\x81\x82").repeated(87381);  // 3 bytes short of 256 KiB
    dir.write("big-last.txt", QByteArray("nothing here\n").repeated(100000) + "the last hit");
    dir.write("big-split-literal.txt", wide + "hit" + wide);
    dir.write("big-split-character.txt", "xx" + wide + wide + "\na hit\n");
    dir.write("big-late-nul.txt", QByteArray(100000, 'a') + QByteArray("\0", 1) + QByteArray("a hit\n").repeated(50000));
    for (int i = 0; i < 40; ++i) dir.write(QStringLiteral("small%1.txt").arg(i, 2, 10, QChar(u'0')), "one hit\n");

    for (const SearchMode mode : {SearchMode::text, SearchMode::regularExpression}) {
        SearchRequest request = plainRequest(QStringLiteral("hit"));
        request.options.mode = mode;
        const FolderSearchResult result = FolderSearchEngine::search(dir.path(), request, folderOptions());
        QStringList found;
        for (const FolderSearchFile& file : result.files) {
            found.push_back(file.relativePath);
            const QByteArray bytes = test::readFile(file.url);
            const DecodedText decoded = TextCodec::decode(bytes);
            SearchRequest own = request;
            own.lineEnding = decoded.format.lineEnding;
            const SearchResultSet alone = SearchEngine::findAll(decoded.text, own, 0, nullptr);
            ASSERT_EQ(file.hits.size(), alone.matches.size()) << file.relativePath.toStdString();
            for (qsizetype i = 0; i < file.hits.size(); ++i) EXPECT_EQ(file.hits[i].range, alone.matches[i].range);
            EXPECT_EQ(file.format, decoded.format) << file.relativePath.toStdString();
            EXPECT_EQ(file.stamp, FolderContentStamp::of(bytes)) << file.relativePath.toStdString();
        }
        EXPECT_TRUE(found.contains(QStringLiteral("big-crlf.txt")));
        EXPECT_FALSE(found.contains(QStringLiteral("big-miss.txt")));
        // The large Latin-1 file fares as its one-line sibling does.
        EXPECT_EQ(found.contains(QStringLiteral("big-latin1.txt")), found.contains(QStringLiteral("small-latin1.txt")));
        for (const char* name : {"big-last.txt", "big-split-literal.txt", "big-split-character.txt"})
            EXPECT_TRUE(found.contains(QString::fromLatin1(name))) << name;
        EXPECT_EQ(found.size(), 40 + 4 + 2 * int(found.contains(QStringLiteral("small-latin1.txt"))));
        EXPECT_TRUE(skippedAs(result).contains(QStringLiteral("big.bin ") + FolderSkipReason::notRoundTrip));
        EXPECT_TRUE(skippedAs(result).contains(QStringLiteral("big-late-nul.txt ") + FolderSkipReason::notRoundTrip));
        const FolderSearchFile& big = *std::find_if(result.files.begin(), result.files.end(), [](const FolderSearchFile& f) {
            return f.relativePath == QStringLiteral("big-crlf.txt");
        });
        EXPECT_EQ(big.format.lineEnding, LineEnding(LineEnding::crlf));
        EXPECT_EQ(big.hits.first().line, 1);
        EXPECT_EQ(big.hits[1].line, 701);
    }
}

// The thread for large files serves every search of the process: two at once each get their own.
TEST(FolderFileReading, TwoSearchesAtOnceShareTheLargeFileThreadAndKeepTheirOwnResults)
{
    TempDir first;
    TempDir second;
    for (int i = 0; i < 3; ++i) {
        first.write(QStringLiteral("big%1.txt").arg(i), QByteArray("alpha\n").repeated(300000));
        second.write(QStringLiteral("big%1.txt").arg(i), QByteArray("beta alpha beta\n").repeated(150000));
    }
    FolderSearchResult a;
    FolderSearchResult b;
    std::thread other([&] { b = FolderSearchEngine::search(second.path(), plainRequest(QStringLiteral("beta")), folderOptions()); });
    a = FolderSearchEngine::search(first.path(), plainRequest(QStringLiteral("alpha")), folderOptions());
    other.join();
    ASSERT_EQ(a.files.size(), 3);
    ASSERT_EQ(b.files.size(), 3);
    EXPECT_EQ(a.matchCount(), 3 * 300000);
    EXPECT_EQ(b.matchCount(), 3 * 2 * 150000);
    for (const FolderSearchFile& file : b.files) EXPECT_TRUE(file.url.startsWith(second.path()));
}

// A file the listing called regular is looked at through its own read: whatever stands at the
// name by then is judged as a look at the entry first would judge it, by the process's file
// system and by the default one alike.
TEST(FolderFileReading, AListedFileIsJudgedAsALookAtItsEntryWouldJudgeIt)
{
    TempDir dir;
    const QByteArray text("a line of text\n");
    dir.write("file.txt", text);
    dir.write("big.txt", QByteArray(5000, 'b'));
    makeLink(dir.file("file.txt"), dir.file("link.txt"));
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("pipe")).constData(), 0600), 0);

    FaultyFileSystem byPath;
    for (const FolderFileSystem* fileSystem : std::initializer_list<const FolderFileSystem*>{&FolderFileSystem::standard(), &byPath}) {
        const auto outcome = [&](const char* name, qint64 maximum = 1 << 20, qint64 readsUpTo = 1 << 20) {
            QByteArray buffer;
            FolderEntryAttributes attributes;
            return fileSystem->readListedFileInto(dir.file(QString::fromLatin1(name)), maximum, readsUpTo, buffer, 4096,
                                                  &FolderBytePrefilter::isRefusedByCodec, attributes, nullptr);
        };
        QByteArray buffer;
        FolderEntryAttributes attributes;
        ASSERT_EQ(fileSystem->readListedFileInto(dir.file("file.txt"), 1 << 20, 1 << 20, buffer, 4096,
                                                 &FolderBytePrefilter::isRefusedByCodec, attributes, nullptr),
                  FolderReadOutcome::read);
        EXPECT_EQ(buffer, text);
        const FolderEntryAttributes looked = *FolderFileSystem::standard().attributes(dir.file("file.txt"), false);
        EXPECT_TRUE(attributes.isRegularFile);
        EXPECT_FALSE(attributes.isSymbolicLink);
        EXPECT_EQ(attributes.fileSize, looked.fileSize);
        EXPECT_EQ(attributes.modificationDate, looked.modificationDate);
        EXPECT_EQ(attributes.identity, looked.identity);
        EXPECT_EQ(attributes.posixPermissions, looked.posixPermissions);
        EXPECT_EQ(attributes.linkCount, looked.linkCount);
        EXPECT_EQ(attributes.isWritable, looked.isWritable);

        EXPECT_EQ(outcome("link.txt"), FolderReadOutcome::notRegularFile);
        EXPECT_EQ(outcome("folder"), FolderReadOutcome::notRegularFile);
        EXPECT_EQ(outcome("pipe"), FolderReadOutcome::notRegularFile);  // and does not wait for a writer
        EXPECT_EQ(outcome("missing.txt"), FolderReadOutcome::notRegularFile);
        EXPECT_EQ(outcome("big.txt", 4999), FolderReadOutcome::tooLarge);
        EXPECT_EQ(outcome("big.txt", 5000), FolderReadOutcome::read);

        // Larger than the caller reads here: told so, with the size, and nothing read.
        buffer.clear();
        ASSERT_EQ(fileSystem->readListedFileInto(dir.file("big.txt"), 1 << 20, 4999, buffer, 4096,
                                                 &FolderBytePrefilter::isRefusedByCodec, attributes, nullptr),
                  FolderReadOutcome::deferred);
        EXPECT_EQ(attributes.fileSize, 5000);
        EXPECT_TRUE(buffer.isEmpty());
    }
}

// A file whose size says less than it holds (as the kernel's own files do) is read to its end,
// and one whose size says more is read to where it really ends.
TEST(FolderFileReading, AFileIsReadToItsEndWhateverItsSizeSays)
{
    QByteArray buffer;
    FolderEntryAttributes attributes;
    ASSERT_EQ(FolderFileSystem::standard().readListedFileInto(QStringLiteral("/proc/self/status"), 1 << 20, 1 << 20,
                                                              buffer, 4096, &FolderBytePrefilter::isRefusedByCodec,
                                                              attributes, nullptr),
              FolderReadOutcome::read);
    EXPECT_EQ(attributes.fileSize, 0);
    EXPECT_TRUE(buffer.startsWith("Name:"));
    EXPECT_TRUE(buffer.endsWith('\n'));
    EXPECT_TRUE(buffer.contains("\nVmPeak:") || buffer.contains("\nThreads:"));
}

// Files that grow or shrink between the look at them and their read give what was read, never
// bytes of an earlier size or a hit past their end.
TEST(FolderFileReading, FilesThatGrowOrShrinkBeforeTheirReadGiveWhatWasRead)
{
    TempDir dir;
    dir.write("grows.txt", "one hit\n");
    dir.write("shrinks.txt", QByteArray("filler\n").repeated(1000) + "late hit\n");
    dir.write("empties.txt", "a hit\n");
    dir.write("limit.txt", "a hit\n");
    FaultyFileSystem fileSystem;
    fileSystem.before = [&](FaultyFileSystem::Op op, const QString& path) {
        if (op != FaultyFileSystem::Op::read) return;
        if (path.endsWith(QStringLiteral("grows.txt"))) dir.write("grows.txt", "one hit\nand a second hit\n");
        if (path.endsWith(QStringLiteral("shrinks.txt"))) dir.write("shrinks.txt", "filler\n");
        if (path.endsWith(QStringLiteral("empties.txt"))) dir.write("empties.txt", "");
        if (path.endsWith(QStringLiteral("limit.txt"))) dir.write("limit.txt", QByteArray(200, 'h'));
    };
    FolderSearchOptions options = folderOptions();
    options.maximumFileBytes = 100;
    const FolderSearchResult result =
        FolderSearchEngine::search(dir.path(), plainRequest(QStringLiteral("hit")), options, nullptr, &fileSystem);
    ASSERT_EQ(result.files.size(), 1);
    EXPECT_EQ(result.files[0].relativePath, QStringLiteral("grows.txt"));
    EXPECT_EQ(result.files[0].hits.size(), 2);
    EXPECT_EQ(result.files[0].stamp.size, 25);
    // One grown past the limit since its look is refused as one over it from the start, which is
    // not read at all.
    EXPECT_EQ(skippedAs(result), (QStringList{QStringLiteral("limit.txt ") + FolderSkipReason::tooLarge,
                                              QStringLiteral("shrinks.txt ") + FolderSkipReason::tooLarge}));
}

// A worker hands a large file to the large-file thread and goes on; a search cancelled meanwhile
// ends only once that file is done there: nothing of the search runs after it has returned.
TEST(FolderFileReading, ACancelledSearchEndsAfterItsFileOnTheLargeFileThread)
{
    TempDir dir;
    dir.write("big.txt", "hit\n" + QByteArray(1 << 20, 'x'));
    for (int i = 0; i < 100; ++i) dir.write(QStringLiteral("small%1.txt").arg(i, 3, 10, QChar(u'0')), "hit\n");
    auto token = SearchCancellationToken::make();
    FaultyFileSystem fileSystem;
    std::atomic<bool> reading{false};
    fileSystem.before = [&](FaultyFileSystem::Op op, const QString& path) {
        if (op != FaultyFileSystem::Op::read || !path.endsWith(QStringLiteral("big.txt"))) return;
        reading = true;
        token->cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reading = false;
    };
    bool cancelled = false;
    try {
        FolderSearchEngine::search(dir.path(), plainRequest(QStringLiteral("hit")), folderOptions(), token.get(), &fileSystem);
    } catch (const FolderSearchError& e) {
        cancelled = e.kind() == FolderSearchError::Kind::cancelled;
    } catch (const SearchEngineError& e) {
        cancelled = e.kind() == SearchEngineError::Kind::cancelled;
    }
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(reading);
}
