#include "search/folder/FolderBytePrefilter.h"
#include "search/folder/FolderSearchEngine.h"
#include "search/FolderTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include <functional>

using namespace korimado;
using namespace korimado::test;

namespace {

constexpr qsizetype block = 64;
constexpr qsizetype firstBlock = 16;

FolderBytePrefilter prefilterFor(const QString& pattern, SearchMode mode, bool caseSensitive = true)
{
    SearchRequest request = plainRequest(pattern);
    request.options.mode = mode;
    request.options.caseSensitive = caseSensitive;
    request.options.isLiteralSearch = true;
    const std::optional<FolderBytePrefilter> prefilter = FolderBytePrefilter::forRequest(request);
    EXPECT_TRUE(prefilter) << pattern.toStdString();
    return prefilter.value_or(FolderBytePrefilter());
}

// A scan that does something to the file after its first look, and counts the bytes it is given.
class MeddlingScan : public FolderBlockScan {
public:
    MeddlingScan(FolderBlockScan& scan, std::function<void()> afterFirstLook)
        : scan_(scan), afterFirstLook_(std::move(afterFirstLook))
    {
    }
    std::optional<qsizetype> look(QByteArrayView bytes) override
    {
        newBytes += bytes.size() - kept_;
        const std::optional<qsizetype> keep = scan_.look(bytes);
        kept_ = keep.value_or(0);
        if (looks++ == 0 && afterFirstLook_) afterFirstLook_();
        return keep;
    }
    bool finish() override { return scan_.finish(); }

    qint64 newBytes = 0;
    int looks = 0;

private:
    FolderBlockScan& scan_;
    std::function<void()> afterFirstLook_;
    qsizetype kept_ = 0;
};

// The process's own file system, with a hook on the scan of every file read block by block.
class MeddlingFileSystem : public FaultyFileSystem {
public:
    std::function<void(const QString& path)> afterFirstLook;

    // With the kinds the listing tells, so that files are read as listed regular files.
    std::optional<std::vector<FolderListingEntry>> listDirectory(const QString& path, ErrorInfo* error) const override
    {
        return FolderFileSystem::standard().listDirectory(path, error);
    }

    FolderReadOutcome readListedFileInto(const QString& path, qint64 maximumSize, qint64 readsUpTo, QByteArray& buffer,
                                         qsizetype first, bool (*refusesStart)(QByteArrayView),
                                         FolderEntryAttributes& attributes, FolderBlockScan* scan) const override
    {
        std::optional<MeddlingScan> meddling;
        if (scan) meddling.emplace(*scan, [this, path] { afterFirstLook(path); });
        return FolderFileSystem::standard().readListedFileInto(path, maximumSize, readsUpTo, buffer, first, refusesStart,
                                                               attributes, meddling ? &*meddling : nullptr);
    }
};

FolderReadOutcome scanned(const FolderFileSystem& fileSystem, const QString& path, const FolderBytePrefilter& prefilter,
                          QByteArray& buffer, FolderBlockScan* wrapper = nullptr)
{
    FolderBytePrefilter::BlockScan scan(prefilter);
    FolderEntryAttributes attributes;
    return fileSystem.readListedFileInto(path, 1 << 20, block, buffer, firstBlock, &FolderBytePrefilter::isRefusedByCodec,
                                         attributes, wrapper ? wrapper : &scan);
}

}  // namespace

// Whatever falls on a block's edge (part of a UTF-8 sequence, part of a literal, a byte that is
// not UTF-8), a file read block by block is judged as its whole bytes are: passed over only when
// they prove no hit, refused only for its first block. By the process's own file system, which
// reads through one block's room, and by the default one alike.
TEST(FolderBlockScan, AFileLookedAtBlockByBlockIsJudgedAsItsWholeBytesWouldBe)
{
    TempDir dir;
    const std::vector<std::pair<const char*, FolderBytePrefilter>> prefilters{
        {"literal", prefilterFor(QStringLiteral("needle"), SearchMode::text)},
        {"folded", prefilterFor(QStringLiteral("Needle"), SearchMode::text, false)},
        {"Japanese", prefilterFor(QStringLiteral("氷窓"), SearchMode::text)},
        {"alternatives", prefilterFor(QStringLiteral("(needle|氷窓)s?"), SearchMode::regularExpression)},
        {"one byte", prefilterFor(QStringLiteral("#"), SearchMode::text)},  // nothing kept for a literal
    };
    const std::vector<QByteArray> pieces{
        "\xc3\xa9", "\xe3\x81\x82", "\xf0\x9f\x98\x80", "needle", "NEEDLE", "\xe6\xb0\xb7\xe7\xaa\x93",
        "\xe3\x81" "a",  // a sequence cut short
        "\xe9",          // Latin-1
        QByteArray("\0", 1), "\x1b$B",
    };
    // Pieces at every place around the first and the third block edge, and at the file's end.
    std::vector<QByteArray> contents;
    for (const QByteArray& piece : pieces) {
        for (qsizetype at : {block - 7, block - 5, block - 4, block - 3, block - 2, block - 1, block, block + 1,
                             3 * block - 4, 3 * block - 1, 3 * block}) {
            QByteArray bytes(at, 'x');
            bytes += piece;
            bytes += QByteArray(4 * block - bytes.size(), 'y');
            contents.push_back(bytes);
        }
        contents.push_back(QByteArray(4 * block, 'z') + piece);
        contents.push_back(QByteArray(4 * block + 1, 'z') + piece.left(1));  // ends inside it
    }
    contents.push_back(QByteArray(3, 'x') + QByteArray("\0", 1) + QByteArray(4 * block, 'x'));  // a binary
    contents.push_back(QByteArray("\xe6\xb0\xb7").repeated(3 * block));  // all three bytes wide
    FaultyFileSystem byPath;
    int passed = 0;
    for (const FolderFileSystem* fileSystem : std::initializer_list<const FolderFileSystem*>{&FolderFileSystem::standard(), &byPath}) {
        QByteArray buffer;  // one for every file, as a worker's
        for (const auto& [name, prefilter] : prefilters) {
            for (size_t i = 0; i < contents.size(); ++i) {
                const QByteArray& bytes = contents[i];
                const QString path = dir.write(QStringLiteral("file.txt"), bytes);
                const FolderReadOutcome expected =
                    FolderBytePrefilter::isRefusedByCodec(bytes.first(firstBlock)) ? FolderReadOutcome::refused
                    : prefilter.provesNoHit(bytes)                                  ? FolderReadOutcome::scanned
                                                                                    : FolderReadOutcome::deferred;
                EXPECT_EQ(scanned(*fileSystem, path, prefilter, buffer), expected)
                    << name << " #" << i << " " << bytes.toHex().toStdString();
                passed += expected == FolderReadOutcome::scanned;
            }
        }
        if (fileSystem == &FolderFileSystem::standard()) {
            EXPECT_LT(buffer.capacity(), 2 * block);  // never the whole file
        }
    }
    EXPECT_GE(passed, 100);  // the cases do reach both ends
}

// A file that grows or shrinks between its blocks gives what was read: bytes added are looked at,
// bytes taken away are not waited for, a sequence cut by the new end is no plain UTF-8, and a file
// that gains a hit while it is looked at is searched whole and reported with it.
TEST(FolderBlockScan, AFileThatGrowsOrShrinksWhileReadGivesWhatWasRead)
{
    TempDir dir;
    const FolderBytePrefilter prefilter = prefilterFor(QStringLiteral("needle"), SearchMode::text);
    const QByteArray plain = QByteArray("plain text line\n").repeated(40);  // ten blocks
    struct Case {
        const char* name;
        QByteArray bytes;
        std::function<void(QFile&)> meddle;
        FolderReadOutcome outcome;
        qint64 bytesSeen;
    };
    const std::vector<Case> cases{
        {"grows", plain, [](QFile& f) { f.write(QByteArray(5 * block, 'g')); }, FolderReadOutcome::scanned, 15 * block},
        {"gains a literal", plain, [](QFile& f) { f.write("a needle\n"); }, FolderReadOutcome::deferred, -1},
        {"shrinks", plain, [](QFile& f) { f.resize(2 * block); }, FolderReadOutcome::scanned, 2 * block},
        {"empties", plain, [](QFile& f) { f.resize(0); }, FolderReadOutcome::scanned, block},
        {"ends in a sequence", QByteArray("\xe3\x81\x82").repeated(200), [](QFile& f) { f.resize(2 * block + 2); },
         FolderReadOutcome::deferred, 2 * block + 2},
    };
    QByteArray buffer;
    for (const Case& c : cases) {
        const QString path = dir.write(QStringLiteral("file.txt"), c.bytes);
        FolderBytePrefilter::BlockScan scan(prefilter);
        MeddlingScan meddling(scan, [&] {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Append));
            c.meddle(file);
        });
        EXPECT_EQ(scanned(FolderFileSystem::standard(), path, prefilter, buffer, &meddling), c.outcome) << c.name;
        if (c.bytesSeen >= 0) {
            EXPECT_EQ(meddling.newBytes, c.bytesSeen) << c.name;
        }
        EXPECT_GE(meddling.looks, 1) << c.name;
    }

    // In a search, with the blocks a search reads (on one core every file is read whole).
    if (QThread::idealThreadCount() < 2) return;
    const QByteArray large = QByteArray("nothing to find on this line\n").repeated(20000);
    dir.write(QStringLiteral("file.txt"), large);
    MeddlingFileSystem fileSystem;
    fileSystem.afterFirstLook = [](const QString& path) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write("and a needle at the end");
    };
    const FolderSearchResult result =
        FolderSearchEngine::search(dir.path(), plainRequest(QStringLiteral("needle")), folderOptions(), nullptr, &fileSystem);
    ASSERT_EQ(result.files.size(), 1);
    ASSERT_EQ(result.files[0].hits.size(), 1);
    EXPECT_EQ(result.files[0].hits[0].line, 20001);
    EXPECT_EQ(result.files[0].stamp.size, large.size() + 23);
}
