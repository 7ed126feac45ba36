// What a folder replacement must never touch: files swapped for links after the preview, open
// documents reached through another path, older backups; and what it must say when a file is gone.
#include "document/TextCodec.h"
#include "platform/documents/FileIO.h"
#include "platform/documents/KeptCopies.h"
#include "platform/documents/SavePoints.h"
#include "platform/foundation/FilePath.h"
#include "search/folder/FolderApplyTemporaries.h"
#include "search/folder/FolderSearchEngine.h"
#include "search/FolderTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>

using namespace korimado;
using namespace korimado::test;

namespace {

// Searches root for pattern and builds from that result the preview of replacing it with
// replacement, so the preview records the files as they are at this moment.
FolderReplacementPreview previewOf(const QString& root, const QString& pattern, const QString& replacement,
                                   FolderSearchOptions options = folderOptions())
{
    const FolderSearchResult result = FolderSearchEngine::search(root, plainRequest(pattern), options);
    return FolderSearchEngine::makeReplacementPreview(result, plainRequest(pattern, replacement));
}

QSet<QString> allOf(const FolderReplacementPreview& preview)
{
    QSet<QString> urls;
    for (const FolderReplacementFile& f : preview.files) urls.insert(f.source.url);
    return urls;
}

// Applies every file of the preview and returns the FolderSearchError it throws; if apply succeeds
// instead, the test is marked failed and an invalidRoot error is returned so the caller still has
// a value to inspect.
FolderSearchError applyFailure(const FolderReplacementPreview& preview, const QSet<QString>& blocked = {},
                               FolderFileSystem* fs = nullptr)
{
    try {
        FolderSearchEngine::apply(preview, allOf(preview), blocked, std::nullopt, nullptr, fs);
    } catch (const FolderSearchError& e) {
        return e;
    }
    ADD_FAILURE() << "apply succeeded";
    return FolderSearchError::invalidRoot();
}

// Moves path out of the tree to outside and leaves a link to it in its place.
void swapForLink(const QString& path, const QString& outside)
{
    // The rename keeps the file itself, with the same bytes and identity, outside the tree; only
    // the name in the tree now resolves through a link.
    ASSERT_EQ(::rename(QFile::encodeName(path).constData(), QFile::encodeName(outside).constData()), 0);
    makeLink(outside, path);
}

bool isLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

}  // namespace

TEST(FolderReplaceSafety, AFileOrFolderSwappedForALinkAfterThePreviewIsNeverWrittenThrough)
{
    TempDir dir;
    TempDir outside;
    dir.write("a.txt", "old a\n");
    dir.write("sub/b.txt", "old b\n");
    dir.write("c.txt", "old c\n");
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "new");
    ASSERT_EQ(preview.files.size(), 3);

    // The same bytes, the same file even: only its place has changed.
    swapForLink(dir.file("a.txt"), outside.file("a.txt"));
    swapForLink(dir.file("sub"), outside.file("sub"));
    // Both swaps are caught before any write: the run fails its preconditions with one problem per
    // swapped name, and even c.txt, which was not swapped, keeps its old text.
    const FolderSearchError error = applyFailure(preview);
    EXPECT_EQ(error.kind(), FolderSearchError::Kind::preconditionFailed);
    EXPECT_EQ(error.problems().size(), 2) << error.what();
    EXPECT_EQ(test::readFile(outside.file("a.txt")), "old a\n");
    EXPECT_EQ(test::readFile(outside.file("sub/b.txt")), "old b\n");
    EXPECT_TRUE(isLink(dir.file("a.txt")));
    EXPECT_TRUE(isLink(dir.file("sub")));
    EXPECT_EQ(test::readFile(dir.file("c.txt")), "old c\n");
}

TEST(FolderReplaceSafety, ALinkSwappedInBetweenTheRecheckAndTheWriteIsNotFollowed)
{
    TempDir dir;
    TempDir outside;
    dir.write("a.txt", "old a\n");
    dir.write("b/c.txt", "old c\n");
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "new");
    // The run's backup folder is made after every re-check and before the first write.
    for (const QString& swapped : {QStringLiteral("a.txt"), QStringLiteral("b")}) {
        FaultyFileSystem fs;
        bool done = false;
        fs.before = [&](FaultyFileSystem::Op op, const QString& path) {
            // Swaps on the first directory created that is not .korimado-backups, which is the
            // run's backup folder, made after the re-checks and before the first write; done
            // limits this to one swap per round.
            if (op != FaultyFileSystem::Op::createDirectory || done || path.endsWith(".korimado-backups")) return;
            done = true;
            swapForLink(dir.file(swapped), outside.file(swapped));
        };
        const FolderSearchError error = applyFailure(preview, {}, &fs);
        ASSERT_TRUE(done);
        // Caught at write time rather than at the re-check, the run ends in writeFailed, and
        // nothing in its rollback of earlier writes fails.
        EXPECT_EQ(error.kind(), FolderSearchError::Kind::writeFailed) << error.what();
        EXPECT_TRUE(error.rollbackFailures().isEmpty()) << error.what();
        // The file or folder moved outside still holds its old text, so nothing was written
        // through the link.
        EXPECT_EQ(test::readFile(outside.file(swapped == "b" ? "b/c.txt" : "a.txt")), swapped == "b" ? "old c\n" : "old a\n");
        EXPECT_TRUE(isLink(dir.file(swapped)));
        // Put back for the next round.
        QFile::remove(dir.file(swapped));
        ASSERT_EQ(::rename(QFile::encodeName(outside.file(swapped)).constData(), QFile::encodeName(dir.file(swapped)).constData()), 0);
        EXPECT_EQ(test::readFile(dir.file("a.txt")), "old a\n");
        EXPECT_EQ(test::readFile(dir.file("b/c.txt")), "old c\n");
    }
}

TEST(FolderReplaceSafety, RollbackRefusesATargetSwappedForALink)
{
    TempDir dir;
    TempDir outside;
    const QString a = dir.write("sub/a.txt", "old a\n");
    const QString b = dir.write("b.txt", "old b\n");
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "new");
    const FolderReplaceReceipt receipt = FolderSearchEngine::apply(preview, allOf(preview), {});
    ASSERT_EQ(receipt.entries.size(), 2);

    // Someone's copies holding exactly what the replacement wrote, reached through links.
    swapForLink(dir.file("sub"), outside.file("sub"));
    swapForLink(b, outside.file("b.txt"));
    // Rollback runs after both targets became links to the replaced files: it restores neither,
    // counts both as refused or failed, and the copies outside keep the new text.
    const FolderRollbackResult result = FolderSearchEngine::rollbackEntries(receipt.entries);
    EXPECT_TRUE(result.restored.isEmpty());
    EXPECT_EQ(result.refused.size() + result.failures.size(), 2);
    EXPECT_EQ(test::readFile(outside.file("sub/a.txt")), "new a\n");
    EXPECT_EQ(test::readFile(outside.file("b.txt")), "new b\n");
    EXPECT_TRUE(isLink(b));
    EXPECT_TRUE(isLink(dir.file("sub")));
    Q_UNUSED(a);
}

TEST(FolderReplaceSafety, AnOpenDocumentReachedThroughALinkedPathIsBlocked)
{
    TempDir dir;
    TempDir links;
    dir.write("a.txt", "old a\n");
    dir.write("b.txt", "old b\n");
    makeLink(dir.path(), links.file("linkroot"));
    // Searched through the link, blocked by its real path; and the other way round.
    FolderReplacementPreview preview = previewOf(links.file("linkroot"), "old", "new");
    FolderSearchError error = applyFailure(preview, {links.file("linkroot/a.txt"), dir.file("b.txt")});
    // Both files are named in the one description, so every blocked file is reported, and a.txt
    // keeps its old text.
    EXPECT_EQ(error.errorDescription(), "置換前の安全確認に失敗しました。\n開いている文書: a.txt\n開いている文書: b.txt");
    EXPECT_EQ(test::readFile(dir.file("a.txt")), "old a\n");
}

TEST(FolderReplaceSafety, BackupsAreNeitherSearchedThroughALinkNorRewritten)
{
    TempDir dir;
    dir.write("a.txt", "old a\n");
    const FolderReplacementPreview first = previewOf(dir.path(), "old", "new");
    const FolderReplaceReceipt receipt = FolderSearchEngine::apply(first, allOf(first), {});
    ASSERT_EQ(receipt.entries.size(), 1);
    // The first run's backup of a.txt lies under receipt.backupURL with its old text.
    ASSERT_EQ(test::readFile(receipt.backupURL + "/a.txt"), "old a\n");

    // Two links lead into the backups: one to the whole .korimado-backups folder and one to this
    // run's folder.
    makeLink(dir.file(".korimado-backups"), dir.file("all-backups"));
    makeLink(receipt.backupURL, dir.file("last-run"));
    FolderSearchOptions options = folderOptions();
    options.followsSymbolicLinks = true;
    options.includesHiddenFiles = true;
    // Even with links followed and hidden files shown, nothing is found; the backups folder and
    // both links into it are expected as excluded skips.
    const FolderSearchResult found = FolderSearchEngine::search(dir.path(), plainRequest("old"), options);
    EXPECT_TRUE(found.files.isEmpty()) << found.files.value(0).relativePath.toStdString();
    int excluded = 0;
    for (const FolderSkippedFile& s : found.skippedFiles) excluded += s.reason == FolderSkipReason::excluded;
    EXPECT_EQ(excluded, 3);  // the folder itself and both links

    // A preview that names a backup (made from a search inside the backup folder) is refused too.
    FolderReplacementPreview inside = previewOf(receipt.backupURL, "old", "new");
    ASSERT_EQ(inside.files.size(), 1);
    // Makes the preview look as if it was searched from the tree root, with its one file's path
    // inside the backups folder; apply must refuse this on its preconditions and leave the backup
    // untouched.
    inside.rootURL = QDir(dir.path()).canonicalPath();
    inside.files[0].source.relativePath = ".korimado-backups/" + QFileInfo(receipt.backupURL).fileName() + "/a.txt";
    const FolderSearchError error = applyFailure(inside);
    EXPECT_EQ(error.kind(), FolderSearchError::Kind::preconditionFailed);
    EXPECT_EQ(test::readFile(receipt.backupURL + "/a.txt"), "old a\n");
}

TEST(FolderReplaceSafety, AMissingFileIsReportedAsMissing)
{
    TempDir dir;
    dir.write("a.txt", "old a\n");
    dir.write("gone.txt", "old\n");
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "new");
    // Removed after the preview: apply's checks must name it as missing before writing anything,
    // so a.txt keeps its old text.
    QFile::remove(dir.file("gone.txt"));
    const FolderSearchError error = applyFailure(preview);
    EXPECT_EQ(error.errorDescription(), "置換前の安全確認に失敗しました。\n見つかりません: gone.txt");
    EXPECT_EQ(test::readFile(dir.file("a.txt")), "old a\n");
}

TEST(FolderReplaceSafety, AWritableFileInAFolderThatIsNotIsCaughtBeforeAnyWrite)
{
    TempDir dir;
    dir.write("a.txt", "old a\n");
    dir.write("locked/b.txt", "old b\n");
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "new");
    std::optional<TmpfsMount> readOnly;
    // For a user other than root, dropping the folder's write bits is enough to stop new files in
    // it.
    if (::geteuid() != 0) {
        ::chmod(QFile::encodeName(dir.file("locked")).constData(), 0555);
    } else {
        // Root may write into any folder of a writable volume: a read-only one it may not.
        readOnly.emplace(dir.file("locked"), 1 << 20);
        if (!readOnly->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
        dir.write("locked/b.txt", "old b\n");
        const FolderReplacementPreview mounted = previewOf(dir.path(), "old", "new");
        ASSERT_TRUE(readOnly->makeReadOnly());
        const FolderSearchError error = applyFailure(mounted);
        EXPECT_EQ(error.errorDescription(), "置換前の安全確認に失敗しました。\nフォルダに書き込めません: locked/b.txt");
        EXPECT_EQ(test::readFile(dir.file("a.txt")), "old a\n");
        return;
    }
    const FolderSearchError error = applyFailure(preview);
    ::chmod(QFile::encodeName(dir.file("locked")).constData(), 0755);
    // The description names locked/b.txt, caught because its folder is not writable although the
    // file itself is; a.txt, which comes earlier, is untouched.
    EXPECT_EQ(error.errorDescription(), "置換前の安全確認に失敗しました。\nフォルダに書き込めません: locked/b.txt");
    EXPECT_EQ(test::readFile(dir.file("a.txt")), "old a\n");
}

TEST(FolderReplaceSafety, AFullDiskLeavesEveryFileAsItWasAndNoTemporaryBehind)
{
    TempDir dir;
    // A 256 KiB tmpfs gives a disk that fills up without touching the real one.
    TmpfsMount disk(dir.file("disk"), 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const QByteArray body = QByteArray("old line\n").repeated(2000);  // 18 KB
    for (int i = 0; i < 6; ++i) dir.write(QStringLiteral("disk/f%1.txt").arg(i), body);
    // Room for a few more files' worth, not for a backup and a new copy of each.
    const QByteArray filler(256 * 1024 - 6 * 20 * 1024 - 40 * 1024, 'x');
    dir.write("disk/filler.bin", filler);
    const FolderReplacementPreview preview = previewOf(dir.file("disk"), "old", "new");
    ASSERT_EQ(preview.files.size(), 6);

    const FolderSearchError error = applyFailure(preview);
    EXPECT_EQ(error.kind(), FolderSearchError::Kind::writeFailed);
    // The message must carry the wording used for a full disk; no rollback step fails, all six
    // files keep their body, and no .korimado- temporary is left in the folder.
    EXPECT_TRUE(error.message().contains("ディスクに空きがない")) << error.what();
    EXPECT_TRUE(error.rollbackFailures().isEmpty()) << error.what();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(test::readFile(dir.file(QStringLiteral("disk/f%1.txt").arg(i))), body) << i;
    const QStringList left = QDir(dir.file("disk")).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left) EXPECT_FALSE(name.startsWith(".korimado-")) << name.toStdString();
}

TEST(FolderReplaceSafety, WithNoRoomLeftTheFilesAlreadyReplacedGetTheirBackupsBack)
{
    TempDir dir;
    const QString a = dir.write("a.txt", "old a\n");
    const QString b = dir.write("b.txt", "old b\n");
    const QString c = dir.write("c.txt", "old c\n");
    const QString d = dir.write("d.txt", "old d\n");
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "new");
    // c.txt fails, and from then on the disk takes not one more byte.
    FaultyFileSystem fs;
    bool full = false;
    fs.failsWith = ENOSPC;
    // Traced: before c.txt nothing fails. The first replace of c sets full and fails itself. From
    // then on a replace fails only for c, so putting a.txt and b.txt back by replace still works,
    // while every writeTemporary fails with ENOSPC, so the rollback succeeds only if it needs no
    // new temporary.
    fs.fails = [&](FaultyFileSystem::Op op, const QString& path) {
        if (op == FaultyFileSystem::Op::replace && path == c) full = true;
        return full && (op == FaultyFileSystem::Op::replace ? path == c : op == FaultyFileSystem::Op::writeTemporary);
    };
    const FolderSearchError error = applyFailure(preview, {}, &fs);
    EXPECT_EQ(error.kind(), FolderSearchError::Kind::writeFailed);
    EXPECT_TRUE(error.rollbackFailures().isEmpty()) << error.what();
    EXPECT_TRUE(error.message().contains("ディスクに空きがない")) << error.what();
    EXPECT_EQ(test::readFile(a), "old a\n");
    EXPECT_EQ(test::readFile(b), "old b\n");
    EXPECT_EQ(test::readFile(c), "old c\n");
    // c.txt's own backup is let go before anything else, and nothing waits beside the files.
    const qsizetype releaseAt = fs.log.indexOf(QRegularExpression("^remove .*/\\.korimado-backups/[^/]+/c\\.txt$"));
    const qsizetype firstRestore = fs.log.indexOf("replace " + b, fs.log.indexOf("replace " + c));
    EXPECT_GE(releaseAt, 0);
    EXPECT_GT(firstRestore, releaseAt);
    EXPECT_EQ(test::readFile(d), "old d\n");
    // Only the four files remain in the tree: no temporary waits beside them.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.txt", "b.txt", "c.txt", "d.txt"}));
    // a.txt's and b.txt's backups went back, and no file that was never replaced keeps one.
    const QString run = fs.log.filter("renameFolder ").value(0).section(' ', 1);
    ASSERT_FALSE(run.isEmpty());
    EXPECT_TRUE(QDir(run).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(FolderReplaceSafety, EveryBackupAndNewContentIsFlushedOnceBeforeTheFirstFileIsReplaced)
{
    TempDir dir;
    // Six files alternate between d0 and d1, so the run spans two folders.
    for (int i = 0; i < 6; ++i) dir.write(QStringLiteral("d%1/f%2.txt").arg(i % 2).arg(i), "old\n");
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "new");
    FaultyFileSystem fs;
    const FolderReplaceReceipt receipt = FolderSearchEngine::apply(preview, allOf(preview), {}, std::nullopt, nullptr, &fs);
    ASSERT_EQ(receipt.entries.size(), 6);
    // Exactly two flushes: one after every backup and new content is written, and one as the very
    // last step.
    EXPECT_EQ(fs.log.count("flush"), 2);
    const qsizetype firstFlush = fs.log.indexOf("flush");
    EXPECT_EQ(fs.log.filter("writeTemporary").size(), 6);
    EXPECT_EQ(fs.log.filter("writeNewFile").size(), 6);
    // The backups appear in the run's folder all at once, whole: one rename after the flush.
    EXPECT_EQ(fs.log.indexOf("renameFolder " + receipt.backupURL), firstFlush + 1);
    // Every write or link step comes before the first flush and none targets the run folder; every
    // replace comes after the rename.
    for (qsizetype i = 0; i < fs.log.size(); ++i) {
        const QString& step = fs.log[i];
        if (step.startsWith("write") || step.startsWith("link")) {
            EXPECT_LT(i, firstFlush);
            // Never inside the run's own folder: a copy of the backups back into the tree would carry it along.
            EXPECT_FALSE(step.contains(receipt.backupURL)) << step.toStdString();
        }
        if (step.startsWith("replace")) {
            EXPECT_GT(i, firstFlush + 1);
        }
    }
    EXPECT_EQ(fs.log.last(), "flush");
    EXPECT_EQ(test::readFile(receipt.backupURL + "/d1/f5.txt"), "old\n");
    // A backup keeps its file's mode as well as its bytes.
    EXPECT_EQ(modeOf(receipt.backupURL + "/d1/f5.txt"), modeOf(dir.file("d1/f5.txt")));
    EXPECT_EQ(test::readFile(dir.file("d1/f5.txt")), "new\n");
    // The backups folder holds only this run's folder.
    EXPECT_EQ(QDir(dir.file(".korimado-backups")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(receipt.backupURL).fileName()});
}

TEST(FolderReplaceSafety, ARunStoppedBeforeItsFirstRenameLeavesNoBackupFolder)
{
    TempDir dir;
    dir.write("a.txt", "old a\n");
    dir.write("b.txt", "old b\n");
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "new");
    FaultyFileSystem fs;
    // Every flush fails, so the run stops after writing its backups and new contents but before
    // the rename that would place them.
    fs.fails = [](FaultyFileSystem::Op op, const QString&) { return op == FaultyFileSystem::Op::flush; };
    const FolderSearchError error = applyFailure(preview, {}, &fs);
    EXPECT_EQ(error.kind(), FolderSearchError::Kind::writeFailed);
    EXPECT_TRUE(error.rollbackFailures().isEmpty());
    EXPECT_EQ(test::readFile(dir.file("a.txt")), "old a\n");
    // The backups' folder the run made is gone with it.
    EXPECT_FALSE(QFileInfo::exists(dir.file(".korimado-backups")));
    // The tree is back to its two files, with no temporary left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"a.txt", "b.txt"}));

    // One that was there before the run stays.
    QDir().mkpath(dir.file(".korimado-backups"));
    // Fails the same way, but the backups folder that existed before the run is left in place.
    applyFailure(preview, {}, &fs);
    EXPECT_TRUE(QFileInfo(dir.file(".korimado-backups")).isDir());
}

TEST(FolderReplaceSafety, AFullDiskIsToldOfTheFileBeingReplacedNotOfATemporary)
{
    TempDir dir;
    dir.write("a.txt", "old a\n");
    const QString b = dir.write("sub/b.txt", "old b\n");
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "new");
    for (const FaultyFileSystem::Op failing : {FaultyFileSystem::Op::writeTemporary, FaultyFileSystem::Op::writeNewFile}) {
        FaultyFileSystem fs;
        fs.failsWith = ENOSPC;
        // ENOSPC hits the chosen step for the sub folder or for a path ending in /sub/b.txt:
        // writeTemporary in the first round, writeNewFile in the second.
        fs.fails = [&](FaultyFileSystem::Op op, const QString& path) {
            return op == failing && (path == dir.file("sub") || path.endsWith("/sub/b.txt"));
        };
        const FolderSearchError error = applyFailure(preview, {}, &fs);
        EXPECT_EQ(error.kind(), FolderSearchError::Kind::writeFailed);
        // The message names b.txt, the file being replaced, never the temporary whose write
        // failed; the file keeps its old text, and no backups folder is left.
        EXPECT_EQ(error.message(), "ディスクに空きがないため、“b.txt”を書き込めませんでした。") << error.what();
        EXPECT_FALSE(error.message().contains(".korimado-")) << error.what();
        EXPECT_EQ(test::readFile(b), "old b\n");
        EXPECT_FALSE(QFileInfo::exists(dir.file(".korimado-backups")));
    }
}

TEST(FolderReplaceSafety, TemporariesLeftByAKilledRunAreRemovedByTheNextSearch)
{
    TempDir dir;
    dir.write("a.txt", "old\n");
    // A process id no process has (above the largest the kernel gives), and this process's own.
    const QString dead = FolderApplyTemporaries::nameFor(99999999);
    // A second name for the same dead process, used for a run's backup folder that was never
    // placed.
    const QString deadRun = FolderApplyTemporaries::nameFor(99999999);
    const QString mine = FolderApplyTemporaries::newName();
    dir.write(dead, "old but stale\n");
    dir.write("sub/" + dead, "old\n");
    dir.write(".korimado-backups/" + dead, "old\n");
    dir.write(".korimado-backups/" + deadRun + "/sub/a.txt", "old\n");  // a run's backups, never placed
    dir.write(mine, "old, being written\n");
    dir.write(".korimado-apply-notmine.txt", "old\n");  // only the exact form is ours
    EXPECT_TRUE(FolderApplyTemporaries::isTemporaryName(dead));
    EXPECT_TRUE(FolderApplyTemporaries::isTemporaryName(mine));
    EXPECT_FALSE(FolderApplyTemporaries::isTemporaryName(".korimado-apply-notmine.txt"));

    FolderSearchOptions options = folderOptions();
    options.includesHiddenFiles = true;
    // The search itself sweeps: stray temporaries of the dead process are removed from the tree,
    // from a subfolder and from the backups folder, while this process's own temporary, still
    // being written, stays and is not reported.
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("old"), options);
    QStringList found;
    for (const FolderSearchFile& f : result.files) found.push_back(f.relativePath);
    // Only the lookalike and a.txt are found: no temporary name, dead or live, is reported as a
    // file.
    EXPECT_EQ(found, (QStringList{".korimado-apply-notmine.txt", "a.txt"}));
    EXPECT_FALSE(QFileInfo::exists(dir.file(dead)));
    EXPECT_FALSE(QFileInfo::exists(dir.file("sub/" + dead)));
    EXPECT_FALSE(QFileInfo::exists(dir.file(".korimado-backups/" + dead)));
    // The never-placed run folder of the dead process is gone too, which leaves the backups folder
    // empty.
    EXPECT_TRUE(QDir(dir.file(".korimado-backups")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.file(mine)));
}

TEST(FolderReplaceSafety, TheSweepRemovesNothingARunOfThisUserDidNotMake)
{
    TempDir dir;
    // The names of a run, but not sealed with this user's key: someone's files, a checked-out
    // tree, an archive unpacked. Searched like any other, never removed.
    const QString forged = ".korimado-apply-99999999-0123abcd";
    const QString forgedSealed = ".korimado-apply-99999999-0123abcd-0123456789abcdef";
    dir.write(forged, "theirs\n");
    dir.write(forgedSealed, "theirs\n");
    dir.write(".korimado-backups/" + forged + "/notes.txt", "theirs\n");
    EXPECT_FALSE(FolderApplyTemporaries::isTemporaryName(forged));
    EXPECT_FALSE(FolderApplyTemporaries::isTemporaryName(forgedSealed));

    // Rightly named, but holding what no run puts there: a link, a file with a second name.
    const QString withLink = FolderApplyTemporaries::nameFor(99999999);
    dir.write(".korimado-backups/" + withLink + "/a.txt", "backup\n");
    ASSERT_EQ(::symlink("/etc", QFile::encodeName(dir.file(".korimado-backups/" + withLink + "/etc")).constData()), 0);
    const QString withSecondName = FolderApplyTemporaries::nameFor(99999999);
    const QString precious = dir.write("precious.txt", "keep\n");
    ASSERT_EQ(::link(QFile::encodeName(precious).constData(), QFile::encodeName(dir.file(withSecondName)).constData()), 0);
    // Another user's, where this one runs as root and can make one.
    QString othersOwn;
    if (::geteuid() == 0) {
        // Only root can hand a file to another owner; for any other user this case is left out.
        othersOwn = FolderApplyTemporaries::nameFor(99999999);
        ASSERT_EQ(::chown(QFile::encodeName(dir.write(othersOwn, "theirs\n")).constData(), 4242, 4242), 0);
    }

    FolderSearchOptions options = folderOptions();
    options.includesHiddenFiles = true;
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("theirs"), options);
    QStringList found;
    for (const FolderSearchFile& f : result.files) found.push_back(f.relativePath);
    // Only the two forged files hold theirs, and both are found and kept; the checks after this
    // show that none of the correctly named entries was removed and that precious.txt kept its
    // text.
    EXPECT_EQ(found, (QStringList{forged, forgedSealed}));
    EXPECT_EQ(test::readFile(dir.file(forged)), "theirs\n");
    EXPECT_EQ(test::readFile(dir.file(".korimado-backups/" + forged + "/notes.txt")), "theirs\n");
    EXPECT_TRUE(QFileInfo::exists(dir.file(".korimado-backups/" + withLink + "/a.txt")));
    EXPECT_TRUE(QFileInfo::exists(dir.file(withSecondName)));
    EXPECT_EQ(test::readFile(precious), "keep\n");
    if (!othersOwn.isEmpty()) {
        EXPECT_TRUE(QFileInfo::exists(dir.file(othersOwn)));
    }
}

TEST(FolderReplaceSafety, ABackupIsACopyAndAFileWithOtherNamesStaysOneFile)
{
    TempDir dir;
    const QString single = dir.write("single.txt", "old single\n");
    const QString shared = dir.write("shared.txt", "old shared\n");
    ASSERT_EQ(::link(QFile::encodeName(shared).constData(), QFile::encodeName(dir.file("other-name.bin")).constData()), 0);
    // The shared file's identity before the run, to show that the replace writes the same file
    // rather than a new one under its name.
    const std::optional<FileIdentity> sharedBefore = FolderFileSystem::standard().attributes(shared, false)->identity;
    FolderSearchOptions options = folderOptions();
    // *.bin keeps other-name.bin out of the search, so only its sibling name, shared.txt, enters
    // the preview.
    options.excludedGlobs = {"*.bin"};
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "new", options);
    ASSERT_EQ(preview.files.size(), 2);
    FaultyFileSystem fs;
    const FolderReplaceReceipt receipt = FolderSearchEngine::apply(preview, allOf(preview), {}, std::nullopt, nullptr, &fs);
    ASSERT_EQ(receipt.entries.size(), 2);
    // Each backup is a file of its own: editing the live file leaves it as it was.
    for (const QString& name : {QStringLiteral("single.txt"), QStringLiteral("shared.txt")}) {
        // A link count of 1 shows each backup is a separate copy, even of the file with two names.
        EXPECT_EQ(FolderFileSystem::standard().attributes(receipt.backupURL + "/" + name, false)->linkCount, 1u);
    }
    EXPECT_EQ(test::readFile(single), "new single\n");
    // Both names of the shared file see the new text: it was written in place, not split.
    EXPECT_EQ(test::readFile(shared), "new shared\n");
    EXPECT_EQ(test::readFile(dir.file("other-name.bin")), "new shared\n");
    EXPECT_EQ(FolderFileSystem::standard().attributes(shared, false)->identity, sharedBefore);
    // Only one overwrite is logged: shared.txt, which has a second name, is written in place,
    // while single.txt is not overwritten in place.
    EXPECT_EQ(fs.log.filter("overwrite ").size(), 1);
    EXPECT_EQ(test::readFile(receipt.backupURL + "/shared.txt"), "old shared\n");
    // No temporary or backup is left in the tree, only the three names.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"other-name.bin", "shared.txt", "single.txt"}));

    // Rolled back, each file is its old self again, the shared one under both names.
    EXPECT_EQ(FolderSearchEngine::rollbackEntries(receipt.entries).restored.size(), 2);
    EXPECT_EQ(test::readFile(single), "old single\n");
    EXPECT_EQ(test::readFile(shared), "old shared\n");
    EXPECT_EQ(test::readFile(dir.file("other-name.bin")), "old shared\n");
    // The shared file keeps its identity through the rollback too.
    EXPECT_EQ(FolderFileSystem::standard().attributes(shared, false)->identity, sharedBefore);
}

TEST(FolderReplaceSafety, AnInPlaceWriteThatFailsMidwayIsPutBackUnderEveryName)
{
    TempDir dir;
    const QString first = dir.write("a.txt", "old a\n");
    const QString shared = dir.write("b.txt", "old shared\n");
    ASSERT_EQ(::link(QFile::encodeName(shared).constData(), QFile::encodeName(dir.file("other-name.bin")).constData()), 0);
    FolderSearchOptions options = folderOptions();
    options.excludedGlobs = {"*.bin"};
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "new", options);
    ASSERT_EQ(preview.files.size(), 2);
    FaultyFileSystem fs;
    // Part of the new bytes are in the file when the disk fails; putting the old ones back works.
    int writes = 0;
    // Traced: on the first overwrite of shared, writes goes from 0 to 1 and the hook writes "new"
    // over the start of the file; fails then sees writes == 1 and fails the step with ENOSPC. The
    // rollback's overwrite finds writes at 1, returns early, leaves writes at 2 and is let
    // through.
    fs.before = [&](FaultyFileSystem::Op op, const QString& path) {
        if (op != FaultyFileSystem::Op::overwrite || path != shared || writes++ > 0) return;
        QFile file(shared);
        if (file.open(QIODevice::ReadWrite)) file.write("new");
    };
    fs.fails = [&](FaultyFileSystem::Op op, const QString& path) {
        return op == FaultyFileSystem::Op::overwrite && path == shared && writes == 1;
    };
    fs.failsWith = ENOSPC;
    const FolderSearchError error = applyFailure(preview, {}, &fs);
    EXPECT_EQ(error.kind(), FolderSearchError::Kind::writeFailed);
    EXPECT_TRUE(error.rollbackFailures().isEmpty()) << error.what();
    EXPECT_EQ(test::readFile(first), "old a\n");
    EXPECT_EQ(test::readFile(shared), "old shared\n");
    EXPECT_EQ(test::readFile(dir.file("other-name.bin")), "old shared\n");
    // Both names still lead to the one file, with the old text put back in place.
    EXPECT_EQ(FolderFileSystem::standard().attributes(shared, false)->linkCount, 2u);
    // Two overwrites: the failed one and the one that puts the old bytes back.
    EXPECT_EQ(writes, 2);
}

TEST(FolderReplaceSafety, ReplacedAndRestoredFilesKeepTheirExtendedAttributes)
{
    TempDir dir;
    const QString file = dir.write("tagged.txt", "old\n");
    // Skipped where the temporary folder's filesystem takes no user attributes.
    if (::setxattr(QFile::encodeName(file).constData(), "user.korimado.test", "blue", 4, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes in " << dir.path().toStdString();
    }
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "new");
    const FolderReplaceReceipt receipt = FolderSearchEngine::apply(preview, allOf(preview), {}, std::nullopt, nullptr);
    ASSERT_EQ(receipt.entries.size(), 1);
    char value[16] = {};
    // getxattr returns 4, the length of the value blue, after the replace and again after the
    // rollback.
    EXPECT_EQ(::getxattr(QFile::encodeName(file).constData(), "user.korimado.test", value, sizeof value), 4);
    EXPECT_STREQ(value, "blue");
    EXPECT_EQ(FolderSearchEngine::rollbackEntries(receipt.entries).restored.size(), 1);
    EXPECT_EQ(test::readFile(file), "old\n");
    std::fill(std::begin(value), std::end(value), 0);
    EXPECT_EQ(::getxattr(QFile::encodeName(file).constData(), "user.korimado.test", value, sizeof value), 4);
    EXPECT_STREQ(value, "blue");
}

TEST(FolderReplaceSafety, NamesOutsideTheTreeMakeNoSecondNamesInIt)
{
    // As in a copy made with hard links: every file has a second name elsewhere, one has three
    // names in the tree, and files without hits are named twice too.
    TempDir outside;
    TempDir dir;
    // Gives a file in the tree a second name outside it.
    const auto linkOut = [&](const QString& path, const QString& name) {
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(outside.file(name)).constData()), 0);
    };
    linkOut(dir.write("a.txt", "old a\n"), "a");
    linkOut(dir.write("quiet.txt", "nothing\n"), "quiet");
    // b/one.txt gets a name outside and, below, two more in c, which makes three names in the tree
    // in all.
    const QString thrice = dir.write("b/one.txt", "old b\n");
    linkOut(thrice, "b");
    QDir().mkpath(dir.file("c"));
    for (const char* name : {"c/two.txt", "c/three.txt"})
        ASSERT_EQ(::link(QFile::encodeName(thrice).constData(), QFile::encodeName(dir.file(name)).constData()), 0);
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("old"), folderOptions());
    // Three files are visited: a.txt, quiet.txt, and the file with three names counted once.
    EXPECT_EQ(result.visitedFileCount, 3);
    ASSERT_EQ(result.files.size(), 2);
    EXPECT_EQ(result.files[0].relativePath, "a.txt");
    // Names outside the tree never appear among otherNames; the in-tree names are listed in sorted
    // order, c/three.txt before c/two.txt.
    EXPECT_TRUE(result.files[0].otherNames.isEmpty());
    EXPECT_EQ(result.files[1].relativePath, "b/one.txt");
    EXPECT_EQ(result.files[1].otherNames, (QStringList{"c/three.txt", "c/two.txt"}));
    EXPECT_EQ(result.matchCount(), 2);
}

TEST(FolderReplaceSafety, AFileWithTwoNamesInTheTreeIsListedCountedAndReplacedOnce)
{
    TempDir dir;
    const QString first = dir.write("a/one.txt", "old shared\n");
    const QString second = dir.file("b/two.txt");
    QDir().mkpath(dir.file("b"));
    ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()), 0);
    dir.write("c.txt", "old single\n");
    const FolderSearchResult result = FolderSearchEngine::search(dir.path(), plainRequest("old"), folderOptions());
    ASSERT_EQ(result.files.size(), 2);
    // The two names count as one visited file and one match, with c.txt as the other.
    EXPECT_EQ(result.visitedFileCount, 2);
    EXPECT_EQ(result.matchCount(), 2);
    EXPECT_EQ(result.files[0].relativePath, "a/one.txt");
    EXPECT_EQ(result.files[0].otherNames, QStringList{"b/two.txt"});
    // namesForDisplay joins the first name and its other names in a fixed form; allURLs gives both
    // full paths.
    EXPECT_EQ(result.files[0].namesForDisplay(), "a/one.txt（同じファイルの別名: b/two.txt）");
    EXPECT_EQ(result.files[0].allURLs(result.rootURL), (QStringList{standardizedPath(first), standardizedPath(second)}));
    EXPECT_TRUE(result.skippedFiles.isEmpty());

    // A document open under the second name keeps the file out of the run.
    const FolderReplacementPreview preview = FolderSearchEngine::makeReplacementPreview(result, plainRequest("old", "new"));
    // Blocking the second name blocks the file, which is reported under its first name, and
    // nothing is written.
    const FolderSearchError blocked = applyFailure(preview, {second});
    EXPECT_TRUE(blocked.errorDescription().contains("開いている文書: a/one.txt")) << blocked.what();
    EXPECT_EQ(test::readFile(first), "old shared\n");

    FaultyFileSystem fs;
    const FolderReplaceReceipt receipt = FolderSearchEngine::apply(preview, allOf(preview), {}, std::nullopt, nullptr, &fs);
    EXPECT_EQ(receipt.entries.size(), 2);
    // Two entries and two replacements: the shared file once and c.txt once; a single overwrite in
    // place keeps both names on the same file.
    EXPECT_EQ(receipt.replacementCount, 2);
    EXPECT_EQ(fs.log.filter("overwrite ").size(), 1);
    EXPECT_EQ(test::readFile(first), "new shared\n");
    EXPECT_EQ(test::readFile(second), "new shared\n");
    EXPECT_EQ(FolderFileSystem::standard().attributes(first, false)->linkCount, 2u);
    // The backup is stored under the first name only.
    EXPECT_EQ(test::readFile(receipt.backupURL + "/a/one.txt"), "old shared\n");
    EXPECT_FALSE(QFileInfo::exists(receipt.backupURL + "/b/two.txt"));
}

// A file just under what the program opens, grown past it by the replacement: never written
// without the caller saying the user chose so, and then written whole.
TEST(FolderReplaceSafety, AFileGrownPastWhatTheProgramOpensIsWrittenOnlyWhenAllowed)
{
    TempDir dir;
    // limit is the largest size the program opens; big is one byte under it and begins with old.
    const qsizetype limit = TextCodec::maximumFileSize;
    QByteArray big(limit - 1, 'a');
    big.replace(0, 3, "old");
    dir.write("big.txt", big);
    big.clear();
    dir.write("small.txt", "old\n");
    FolderSearchOptions options = folderOptions();
    options.maximumFileBytes = limit;
    // Replacing old with oldes adds 2 bytes, so big.txt grows from limit − 1 to limit + 1, past
    // what can be reopened, while small.txt stays tiny.
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "oldes", options);
    ASSERT_EQ(preview.files.size(), 2);
    EXPECT_TRUE(FolderSearchEngine::tooLargeToReopen(preview.files[0]));
    EXPECT_FALSE(FolderSearchEngine::tooLargeToReopen(preview.files[1]));
    // The limit itself still opens.
    FolderReplacementFile edge;
    edge.replacementData = QByteArray(limit, 'b');
    // Exactly limit bytes of replacement data still counts as reopenable.
    EXPECT_FALSE(FolderSearchEngine::tooLargeToReopen(edge));

    // Without permission the run fails its preconditions, naming big.txt, before any write:
    // big.txt keeps its size, small.txt keeps its text, and no backup folder is made.
    EXPECT_EQ(applyFailure(preview).errorDescription(), "置換前の安全確認に失敗しました。\n置換後に64 MiBを超える: big.txt");
    EXPECT_EQ(QFileInfo(dir.file("big.txt")).size(), limit - 1);
    EXPECT_EQ(test::readFile(dir.file("small.txt")), "old\n");
    EXPECT_FALSE(QFileInfo::exists(dir.file(FolderSearchEngine::backupFolderName)));

    // The last argument lists big.txt as allowed to grow; now both files are written, and big.txt
    // is whole at limit + 1 bytes.
    const FolderReplaceReceipt receipt = FolderSearchEngine::apply(preview, allOf(preview), {}, std::nullopt, nullptr,
                                                                   nullptr, {dir.file("big.txt")});
    EXPECT_EQ(receipt.entries.size(), 2);
    EXPECT_EQ(QFileInfo(dir.file("big.txt")).size(), limit + 1);
    EXPECT_EQ(test::readFile(dir.file("small.txt")), "oldes\n");
}

namespace {

// A type of its own, so the catch below takes only the throw from the save point.
struct CutOff {};

void stopHalfWritten(const char* point)
{
    // Throws at the save point reached midway through the write in place, which cuts apply off
    // there.
    if (std::strcmp(point, "in-place-half-written") == 0) throw CutOff{};
}

}  // namespace

TEST(FolderReplaceSafety, AnInPlaceWriteCutOffLeavesTheOldBytesAndARecordEveryNameFinds)
{
    TempDir outside;
    TempDir dir;
    const QByteArray old = "old text that is long enough to be cut in two\n";
    const QString file = dir.write("a.txt", old);
    const QString elsewhere = outside.file("a-elsewhere.txt");
    // A second name outside the tree makes the replace write the file in place.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(elsewhere).constData()), 0);
    const FolderReplacementPreview preview = previewOf(dir.path(), "old text that is long", "new");
    ASSERT_EQ(preview.files.size(), 1);

    // Save points report to this listener while it is stored; it is cleared right afterwards so
    // later runs are not cut.
    savePointListener().store(stopHalfWritten);
    bool stopped = false;
    try {
        FolderSearchEngine::apply(preview, allOf(preview), {});
    } catch (const CutOff&) {
        stopped = true;
    }
    savePointListener().store(nullptr);
    ASSERT_TRUE(stopped) << "the write in place never reached its middle";

    // The file is neither old nor new; the name outside the tree finds the record of the write.
    const QByteArray mixed = test::readFile(elsewhere);
    EXPECT_NE(mixed, old);
    // Replacing the long phrase in old with new would give exactly this text, so the mixture is
    // neither old nor new.
    EXPECT_NE(mixed, QByteArray("new enough to be cut in two\n"));
    // Asked through the outside name, interruptedSave finds the record of the cut-off write and
    // its copy of the old bytes.
    const std::optional<KeptCopy> kept = interruptedSave(elsewhere);
    ASSERT_TRUE(kept);
    EXPECT_EQ(test::readFile(kept->copy), old);
    // Until someone has chosen, another replace leaves the mixture and its copy alone.
    const FolderReplacementPreview again = previewOf(dir.path(), "enough", "plenty");
    ASSERT_EQ(again.files.size(), 1);
    // While the record stands, a further replace is refused on its preconditions and leaves the
    // mixed file as it is.
    EXPECT_EQ(applyFailure(again).kind(), FolderSearchError::Kind::preconditionFailed);
    EXPECT_EQ(test::readFile(file), mixed);
    ASSERT_TRUE(interruptedSave(file));
    ErrorInfo error;
    // Restoring the kept copy brings back the old text and clears the record, so interruptedSave
    // finds nothing afterwards.
    ASSERT_TRUE(restoreKeptCopy(*kept, &error)) << error.description.toStdString();
    EXPECT_EQ(test::readFile(file), old);
    EXPECT_FALSE(interruptedSave(file));
}

TEST(FolderReplaceSafety, WhatASaveKeepsBesideAFileIsNeitherSearchedNorRewritten)
{
    TempDir dir;
    const QString file = dir.write("a.txt", "old a\n");
    const QString hidden = dir.write(".notes.txt", "old notes\n");
    // A kept copy, a save's temporary and a tree write's hidden sibling, each as a cut-off save
    // leaves them; then a file that only looks alike.
    const QStringList companions{keptCopyPrefix("a.txt") + "Ab12Cd", temporaryFileNamePrefix("a.txt") + "Zy98Xw",
                                 temporaryFileNamePrefix("tree") + "new-1a2b"};
    for (const QString& name : companions) dir.write(name, "old kept\n");
    const QString lookalike = dir.write(".korimado-notes.txt", "old lookalike\n");
    FolderSearchOptions options = folderOptions();
    options.includesHiddenFiles = true;
    const FolderReplacementPreview preview = previewOf(dir.path(), "old", "new", options);
    QStringList found;
    for (const FolderReplacementFile& f : preview.files) found.append(f.source.relativePath);
    found.sort();
    // The preview holds the hidden file and the lookalike, whose name only resembles the
    // companions, but none of the three companions.
    EXPECT_EQ(found, (QStringList{".korimado-notes.txt", ".notes.txt", "a.txt"}));

    FolderSearchEngine::apply(preview, allOf(preview), {});
    EXPECT_EQ(test::readFile(file), "new a\n");
    EXPECT_EQ(test::readFile(hidden), "new notes\n");
    EXPECT_EQ(test::readFile(lookalike), "new lookalike\n");
    for (const QString& name : companions) EXPECT_EQ(test::readFile(dir.file(name)), "old kept\n") << name.toStdString();
}

namespace {

std::chrono::steady_clock::time_point writeBegan;
std::chrono::steady_clock::time_point writeEnded;

// Records when the write in place begins and when it reaches the removal of its copy, the span
// that the kills below are spread across.
void timeTheWrite(const char* point)
{
    if (std::strcmp(point, "in-place-begun") == 0) writeBegan = std::chrono::steady_clock::now();
    if (std::strcmp(point, "in-place-before-copy-removal") == 0) writeEnded = std::chrono::steady_clock::now();
}

void startTheClockAtTheWrite(const char* point)
{
    // Starts the kill clock only at the beginning of the write in place, so each delay counts from
    // that moment.
    if (std::strcmp(point, "in-place-begun") == 0) startKillClock();
}

}  // namespace

TEST(FolderReplaceSafety, AReplaceKilledAtAnyMomentLeavesAWholeFileOrAQuestion)
{
    // A name outside the tree makes the replace write the file in place. Killed at moments of no
    // one's choosing, 100 times: the file is either text whole, or the next open through the other
    // name asks, with the old text whole to give back.
    QByteArray lines;
    // Each line is six digits plus " of the body\n", 19 bytes, so the body is 380000 bytes, long
    // enough for the write to take measurable time.
    for (int i = 0; i < 20000; ++i) lines += QByteArray::number(i).rightJustified(6, '0') + " of the body\n";
    const QByteArray first = "ALPHA\n" + lines;
    const QByteArray second = "OMEGA, A LONGER HEAD\n" + lines;
    // A file is whole only if it is exactly one of the two versions.
    const auto isWhole = [&](const QByteArray& bytes) { return bytes == first || bytes == second; };
    TempDir outside;
    TempDir tree;
    const QString file = tree.write("a.txt", first);
    const QString elsewhere = outside.file("a.txt");
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(elsewhere).constData()), 0);
    // Searched before the fork (the search's workers are not the child's), and given the file's
    // time as a search now would. A preview whose text the file no longer holds is refused, and the
    // other one goes.
    const FolderReplacementPreview forth = previewOf(tree.path(), "ALPHA", "OMEGA, A LONGER HEAD");
    ASSERT_EQ(forth.files.size(), 1);
    // Alternates without end from step i, with odd steps applying back and even ones forth; the
    // file's current time is copied into each preview so the time check passes, and any refusal or
    // failure is swallowed.
    const auto replaceBackAndForth = [&](const FolderReplacementPreview& back, int i) {
        for (;; ++i) {
            FolderReplacementPreview preview = i % 2 ? back : forth;
            preview.files[0].source.modificationDate =
                FolderFileSystem::standard().attributes(file, false)->modificationDate;
            try {
                FolderSearchEngine::apply(preview, allOf(preview), {});
            } catch (...) {
            }
        }
    };
    // How long the write in place takes spreads the kills over every moment of it.
    for (const auto& [from, to] :
         {std::pair{"ALPHA", "OMEGA, A LONGER HEAD"}, std::pair{"OMEGA, A LONGER HEAD", "ALPHA"}}) {
        const FolderReplacementPreview preview = previewOf(tree.path(), from, to);
        savePointListener().store(timeTheWrite);
        FolderSearchEngine::apply(preview, allOf(preview), {});
        savePointListener().store(nullptr);
    }
    const auto oneWrite = writeEnded - writeBegan;
    ASSERT_EQ(test::readFile(elsewhere), first);
    // Applies ALPHA to the longer head now and prepares the preview that turns it back, so both
    // previews exist before any fork.
    const FolderReplacementPreview back = [&] {
        const FolderReplacementPreview now = previewOf(tree.path(), "ALPHA", "OMEGA, A LONGER HEAD");
        FolderSearchEngine::apply(now, allOf(now), {});
        return previewOf(tree.path(), "OMEGA, A LONGER HEAD", "ALPHA");
    }();
    ASSERT_EQ(test::readFile(elsewhere), second);
    int questions = 0;
    for (int run = 0; run < 100; ++run) {
        // The delay runs from 0 to 49/40 of one write in place, from its start to past its end;
        // runs 0 to 49 begin with forth and runs 50 to 99 with back.
        SCOPED_TRACE(run);
        // Each way, killed from the start of the write in place to past its end.
        ASSERT_TRUE(killedWhileLooping(
            oneWrite * (run % 50) / 40,
            [&] {
                savePointListener().store(startTheClockAtTheWrite);
                replaceBackAndForth(back, run / 50);
            },
            false));
        // For a kill that left a record, its copy must be whole; after the restore, any file
        // handed back in current is removed so the next run starts clean.
        if (const std::optional<KeptCopy> kept = interruptedSave(elsewhere)) {
            ++questions;
            ASSERT_TRUE(isWhole(test::readFile(kept->copy)));
            QString current;
            ErrorInfo error;
            ASSERT_TRUE(restoreKeptCopy(*kept, &error, &current)) << error.description.toStdString();
            if (!current.isEmpty()) {
                ASSERT_TRUE(QFile::remove(current));
            }
        }
        // With or without a question, the file must be whole and keep both names.
        ASSERT_TRUE(isWhole(test::readFile(elsewhere)));
        ASSERT_EQ(FolderFileSystem::standard().attributes(file, false)->linkCount, 2u);
    }
    std::cout << questions << " of 100 kills left a question (a write in place took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(oneWrite).count() << " ms)\n";
    // The next whole replace takes what the kills left beside the file.
    const bool holdsFirst = test::readFile(file) == first;
    const FolderReplacementPreview last = previewOf(tree.path(), holdsFirst ? "ALPHA" : "OMEGA, A LONGER HEAD",
                                                    holdsFirst ? "OMEGA, A LONGER HEAD" : "ALPHA");
    FolderSearchEngine::apply(last, allOf(last), {});
    sweepKeptCopies();
    const QStringList kept =
        QDir(tree.path()).entryList({keptCopyPrefix("a.txt") + "*"}, QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_EQ(kept, QStringList());
    EXPECT_EQ(QDir(keptCopyRecordFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}
