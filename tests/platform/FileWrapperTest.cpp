/*
 * Writes FileWrapper trees over a target path. Each write fills a temporary folder beside the
 * target, puts it in place of the old item and then removes the old item, never following a link
 * it meets. Two helpers support the tests: `sampleTree` builds a small tree, and `leftovers` lists
 * everything still standing in a folder, so each test can check that nothing stray is left beside
 * the target. The tests cover replacement, failure and cancellation before the exchange, and the
 * sweep of temporaries left by killed writes, which is gated by `flock` locks and ownership. They
 * also cover large trees and `DirectoryHandle`'s link- and FIFO-aware reads.
 */
#include "platform/documents/DirectoryHandle.h"
#include "platform/documents/FileIO.h"
#include "platform/documents/FileWrapper.h"
#include "platform/documents/StaleTemporaries.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korimado;

namespace {

// Children go in out of name order ("b" before "a"), so a sorted listing proves the sort. "z" is
// an empty directory: `paths` lists it with a trailing slash, because it holds no file that would
// name it.
FileWrapper sampleTree()
{
    FileWrapper themes = FileWrapper::directory();
    themes.addFileWrapper(QStringLiteral("b.cottheme"), FileWrapper::regularFile("b"));
    themes.addFileWrapper(QStringLiteral("a.cottheme"), FileWrapper::regularFile("a"));
    themes.addFileWrapper(QStringLiteral("z"), FileWrapper::directory());
    FileWrapper root = FileWrapper::directory();
    root.addFileWrapper(QStringLiteral("Themes"), themes);
    root.addFileWrapper(QStringLiteral("Info.plist"), FileWrapper::regularFile("info"));
    return root;
}

// Hidden and system entries are listed too, so a leftover temporary shows up whatever its name.
// "." and ".." are excluded, so an empty folder gives an empty list.
QStringList leftovers(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(FileWrapper, PathsListFilesAndEmptyFoldersByName)
{
    // The prefix passed to `paths` is joined before each name. The result comes sorted by name,
    // whatever the insertion order was.
    EXPECT_EQ(sampleTree().child(QStringLiteral("Themes"))->paths(QStringLiteral("Themes")),
              (QStringList{QStringLiteral("Themes/a.cottheme"), QStringLiteral("Themes/b.cottheme"),
                           QStringLiteral("Themes/z/")}));
    // A regular file lists only the prefix it is given, with no slash.
    EXPECT_EQ(FileWrapper::regularFile("x").paths(QStringLiteral("f")), QStringList{QStringLiteral("f")});
}

TEST(FileWrapper, WriteReplacesTheWholeItemAndLeavesNothingBeside)
{
    test::TempDir dir;
    const QString target = dir.file(QStringLiteral("x.cotsettings"));
    dir.write(QStringLiteral("x.cotsettings/old.txt"), "old");
    // The target already holds a folder with `old.txt`. A successful write must replace that
    // folder whole rather than merge into it.
    ASSERT_TRUE(sampleTree().write(target));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/old.txt")));
    EXPECT_EQ(test::readFile(target + QStringLiteral("/Themes/a.cottheme")), QByteArray("a"));
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/Themes/z")).isDir());
    // Only the target itself stands in the parent folder: neither the new tree's temporary nor the
    // old item put aside remains.
    EXPECT_EQ(leftovers(dir.path()), QStringList{QStringLiteral("x.cotsettings")});

    // A file is written the same way, over a folder too.
    ASSERT_TRUE(FileWrapper::regularFile("plain").write(target));
    // A file written over the folder from the first write replaces it the same way, again with
    // nothing left beside it.
    EXPECT_EQ(test::readFile(target), QByteArray("plain"));
    EXPECT_EQ(leftovers(dir.path()), QStringList{QStringLiteral("x.cotsettings")});
}

TEST(FileWrapper, LinkAtTheTargetIsReplacedNotFollowed)
{
    test::TempDir dir;
    const QString elsewhere = dir.write(QStringLiteral("elsewhere/keep.txt"), "keep");
    const QString target = dir.file(QStringLiteral("Go.cotsyntax"));
    // The target is a link to a real folder. If the write followed it, the sample tree would land
    // inside "elsewhere" and could overwrite `keep.txt`.
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file(QStringLiteral("elsewhere"))).constData(),
                        QFile::encodeName(target).constData()), 0);
    ASSERT_TRUE(sampleTree().write(target));
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/Info.plist")));
    // The linked folder keeps exactly its one file: nothing of the sample tree went through the
    // link.
    EXPECT_EQ(test::readFile(elsewhere), QByteArray("keep"));
    EXPECT_EQ(leftovers(dir.file(QStringLiteral("elsewhere"))), QStringList{QStringLiteral("keep.txt")});
}

// The old item goes whole, its many files on several threads, and no link in it is followed.
TEST(FileWrapper, TheOldTreeGoesWholeWithoutFollowingItsLinks)
{
    test::TempDir dir;
    const QString elsewhere = dir.write(QStringLiteral("elsewhere/keep.txt"), "keep");
    const QString target = dir.file(QStringLiteral("x.cotsettings"));
    // Forty files in one folder plus one a level deeper give the old item enough entries to be
    // removed on more than one thread.
    for (int i = 0; i < 40; ++i) dir.write(QStringLiteral("x.cotsettings/Resources/many/%1.json").arg(i), "{}");
    dir.write(QStringLiteral("x.cotsettings/Resources/many/deeper/last.json"), "{}");
    const QByteArray outside = QFile::encodeName(dir.file(QStringLiteral("elsewhere")));
    // Two links to the outside folder, one deep in the old tree and one near its top. Removing the
    // old tree must unlink them, not descend into them.
    ASSERT_EQ(::symlink(outside.constData(), QFile::encodeName(target + QStringLiteral("/Resources/many/link")).constData()), 0);
    ASSERT_EQ(::symlink(outside.constData(), QFile::encodeName(target + QStringLiteral("/Resources/link")).constData()), 0);

    ASSERT_TRUE(sampleTree().write(target));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/Resources")));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/Info.plist")));
    EXPECT_EQ(test::readFile(elsewhere), QByteArray("keep"));
    EXPECT_EQ(leftovers(dir.file(QStringLiteral("elsewhere"))), QStringList{QStringLiteral("keep.txt")});
    // After the write, only the outside folder and the new target remain in the parent.
    EXPECT_EQ(leftovers(dir.path()), (QStringList{QStringLiteral("elsewhere"), QStringLiteral("x.cotsettings")}));
}

TEST(FileWrapper, FailureBeforeTheExchangeLeavesThePreviousItem)
{
    test::TempDir dir;
    const QString target = dir.file(QStringLiteral("x.cotsettings"));
    dir.write(QStringLiteral("x.cotsettings/old.txt"), "old");
    ErrorInfo error;
    // The third argument runs after the new tree is filled and before the exchange. Returning
    // false aborts the write, and the `ErrorInfo` it filled in is what the caller gets back.
    const bool written = sampleTree().write(target, &error, [](ErrorInfo* e) {
        *e = ErrorInfo{QStringLiteral("test"), 28, QStringLiteral("ディスクがいっぱいです。"), {}};
        return false;
    });
    EXPECT_FALSE(written);
    EXPECT_EQ(error.description, QStringLiteral("ディスクがいっぱいです。"));
    // The old item is untouched and the aborted temporary is gone.
    EXPECT_EQ(test::readFile(target + QStringLiteral("/old.txt")), QByteArray("old"));
    EXPECT_EQ(leftovers(dir.path()), QStringList{QStringLiteral("x.cotsettings")});

    FileWrapper badName = FileWrapper::directory();
    // A child named ".." is refused, so it cannot reach outside the tree. The old item and the
    // parent's contents stay as they were.
    badName.addFileWrapper(QStringLiteral(".."), FileWrapper::regularFile("x"));
    EXPECT_FALSE(badName.write(target, &error));
    EXPECT_EQ(test::readFile(target + QStringLiteral("/old.txt")), QByteArray("old"));
    EXPECT_EQ(leftovers(dir.path()), QStringList{QStringLiteral("x.cotsettings")});
    // A target whose parent folder does not exist fails too.
    EXPECT_FALSE(sampleTree().write(dir.file(QStringLiteral("missing/x.cotsettings")), &error));
}

// A write killed while it filled its hidden folder (or before it removed the old item it had
// swapped out) leaves it beside the target: the next write there sweeps every such folder that
// no write holds locked, and nothing else.
TEST(FileWrapper, StaleTreesOfKilledWritesAreSweptUnderTheirLocks)
{
    test::TempDir dir;
    const QString target = dir.file(QStringLiteral("x.cotsettings"));
    // Every temporary of a write to this target starts with this prefix, followed by "new-" for
    // the tree being filled or "old-" for the item put aside.
    const QString prefix = temporaryFileNamePrefix(QStringLiteral("x.cotsettings"));

    // A real kill: the child dies with its tree complete and not yet in place.
    const pid_t child = ::fork();
    // The callback runs in the child after its tree is complete and before the exchange, and kills
    // the child at once. `_exit(0)` would only run if the signal did not kill the process.
    ASSERT_GE(child, 0);
    if (child == 0) {
        sampleTree().write(target, nullptr, [](ErrorInfo*) {
            ::raise(SIGKILL);
            return false;
        });
        ::_exit(0);
    }
    int status = 0;
    // The child must have died by a signal, leaving exactly one entry in the parent: its "new-"
    // folder.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(leftovers(dir.path()).size(), 1);
    EXPECT_TRUE(leftovers(dir.path()).first().startsWith(prefix + QStringLiteral("new-")));

    // From here the test builds the entries the next write must sweep: another target's killed
    // write, a lone "new-" file, an "old-" folder of this target (which stands again) and a "new-"
    // name that is a link to an outside folder.
    dir.write(QStringLiteral("x.cotsettings/old.txt"), "previous");
    const QString outside = dir.write(QStringLiteral("outside/keep.txt"), "keep");
    // Another target's killed write, a lone file of one, an old item put aside, a link.
    dir.write(temporaryFileNamePrefix(QStringLiteral("y.cotsettings")) + QStringLiteral("new-1k3z/Themes/a"), "a");
    dir.write(temporaryFileNamePrefix(QStringLiteral("t.cottheme")) + QStringLiteral("new-9"), "t");
    dir.write(prefix + QStringLiteral("old-abc/Info.plist"), "old");
    const QString linked = dir.file(prefix + QStringLiteral("new-link"));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("outside")), linked));
    // Not to be swept: a write in progress, look-alikes, the old item of a target not standing.
    const QString busy = dir.write(prefix + QStringLiteral("new-busy/Info.plist"), "busy");
    // An exclusive `flock` on the folder, as a write in progress holds, must keep the sweep from
    // taking it.
    const int busyFd = ::open(QFile::encodeName(dir.file(prefix + QStringLiteral("new-busy"))).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(busyFd, 0);
    ASSERT_EQ(::flock(busyFd, LOCK_EX), 0);
    // These three must survive the sweep: a name the sweep must not take as one of the writes'
    // own, a name without the target's prefix, and an "old-" folder whose target
    // "gone.cotsettings" does not exist.
    const QString lookAlike = dir.write(prefix + QStringLiteral("new-NotOurs/keep"), "keep");
    const QString unnamed = dir.write(QStringLiteral(".korimado-new-abc/keep"), "keep");
    const QString orphan = dir.write(temporaryFileNamePrefix(QStringLiteral("gone.cotsettings")) + QStringLiteral("old-q/keep"), "keep");

    // This write sweeps before replacing the target. The lock on the busy folder is released only
    // after the write.
    ASSERT_TRUE(sampleTree().write(target));
    ::close(busyFd);
    EXPECT_EQ(test::readFile(outside), QByteArray("keep"));
    // The link was removed as a link: the outside folder it named still holds `keep.txt`.
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(busy));
    EXPECT_TRUE(QFileInfo::exists(lookAlike));
    EXPECT_TRUE(QFileInfo::exists(unnamed));
    EXPECT_TRUE(QFileInfo::exists(orphan));
    // The expected survivors are the parent folders of the kept files, plus "outside" and the
    // target. Both lists are sorted before they are compared.
    QStringList expected{QFileInfo(QFileInfo(busy).path()).fileName(), QFileInfo(QFileInfo(lookAlike).path()).fileName(),
                         QFileInfo(QFileInfo(unnamed).path()).fileName(), QFileInfo(QFileInfo(orphan).path()).fileName(),
                         QStringLiteral("outside"), QStringLiteral("x.cotsettings")};
    expected.sort();
    QStringList left = leftovers(dir.path());
    left.sort();
    EXPECT_EQ(left, expected);

    // A sweep during a write leaves that write's own folder alone.
    ErrorInfo error;
    // The sweep runs from inside this write, after its tree is filled. Returning true lets the
    // write go on. The write succeeds with its tree in place, so its own locked temporary was
    // skipped.
    EXPECT_TRUE(sampleTree().write(target, &error, [&](ErrorInfo*) {
        removeStaleTemporaries(dir.path(), QStringLiteral("x.cotsettings"));
        return true;
    })) << error.description.toStdString();
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/Themes/a.cottheme")));

    // Only this user's: as root a folder of another owner is left.
    if (::geteuid() == 0) {
        // Only root can hand the folder to another user and group. The write that follows must
        // leave a temporary that this user does not own.
        const QString foreign = dir.file(prefix + QStringLiteral("new-foreign"));
        ASSERT_TRUE(QDir().mkpath(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 4242, 4242), 0);
        ASSERT_TRUE(sampleTree().write(target));
        EXPECT_TRUE(QFileInfo::exists(foreign));
    }
}

// Each file and folder is flushed by itself, in batches of folders written on several threads: a
// tree larger than a batch comes out whole, and a cancelled write leaves the old item and nothing
// beside it.
TEST(FileWrapper, TreesLargerThanABatchAndCancelledWrites)
{
    test::TempDir dir;
    FileWrapper tree = FileWrapper::directory();
    // 260 folders, each with two files and an empty folder: 520 files and 260 empty folders.
    for (int f = 0; f < 260; ++f) {
        FileWrapper folder = FileWrapper::directory();
        for (int i = 0; i < 2; ++i) folder.addFileWrapper(QString::number(i), FileWrapper::regularFile(QByteArray::number(f * 2 + i)));
        folder.addFileWrapper(QStringLiteral("empty"), FileWrapper::directory());
        tree.addFileWrapper(QStringLiteral("f%1").arg(f), folder);
    }
    const QString target = dir.file(QStringLiteral("big.cotsettings"));
    ErrorInfo error;
    // The error text is streamed so a failure reports why the write failed.
    ASSERT_TRUE(tree.write(target, &error)) << error.description.toStdString();
    int files = 0;
    for (int f = 0; f < 260; ++f) {
        const QString folder = target + QStringLiteral("/f%1").arg(f);
        files += static_cast<int>(QDir(folder).entryList(QDir::Files).size());
        EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/empty")).isDir());
    }
    // Every folder holds exactly its two files: 260 × 2 = 520.
    EXPECT_EQ(files, 260 * 2);
    // The last file of the last folder holds 259 × 2 + 1 = 519, so the tree came out whole to its
    // end.
    EXPECT_EQ(test::readFile(target + QStringLiteral("/f259/1")), QByteArray::number(259 * 2 + 1));

    CancellationToken cancel;
    // A token cancelled before the write starts makes the write fail with `ECANCELED`. The big
    // tree stays in place and no temporary is left beside it.
    cancel.cancel();
    EXPECT_FALSE(sampleTree().write(target, &error, {}, &cancel));
    EXPECT_EQ(error.code, ECANCELED);
    EXPECT_EQ(test::readFile(target + QStringLiteral("/f0/0")), QByteArray("0"));
    EXPECT_EQ(leftovers(dir.path()), QStringList{QStringLiteral("big.cotsettings")});

    // Replaced, the old tree goes in several batches, a deep folder and links among them, none followed.
    const QString elsewhere = dir.write(QStringLiteral("elsewhere/keep.txt"), "keep");
    // `outside` is the folder holding `keep.txt`, so both links below point out of the tree.
    const QByteArray outside = QFile::encodeName(QFileInfo(elsewhere).path());
    QString deep = target + QStringLiteral("/f130");
    // Twenty nested "d" folders under "f130" make one deep branch among the many shallow folders
    // of the old tree.
    for (int level = 0; level < 20; ++level) deep += QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_EQ(::symlink(outside.constData(), QFile::encodeName(deep + QStringLiteral("/link")).constData()), 0);
    ASSERT_EQ(::symlink(outside.constData(), QFile::encodeName(target + QStringLiteral("/f259/link")).constData()), 0);
    ASSERT_TRUE(sampleTree().write(target, &error)) << error.description.toStdString();
    // The target now holds only the sample tree's two entries. Everything of the big tree went,
    // the links included.
    EXPECT_EQ(leftovers(target), (QStringList{QStringLiteral("Info.plist"), QStringLiteral("Themes")}));
    EXPECT_EQ(test::readFile(elsewhere), QByteArray("keep"));
    EXPECT_EQ(leftovers(dir.path()), (QStringList{QStringLiteral("big.cotsettings"), QStringLiteral("elsewhere")}));
}

TEST(DirectoryHandle, SeesLinksAndNeverWaitsOnAFifo)
{
    test::TempDir dir;
    dir.write(QStringLiteral("file"), "abc");
    ASSERT_EQ(::symlink("file", QFile::encodeName(dir.file(QStringLiteral("link"))).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(QStringLiteral("pipe"))).constData(), 0600), 0);
    // `kind` reports links and FIFOs as they are, without following or opening them. For a regular
    // file it also gives the size: 3 for "abc".
    auto handle = DirectoryHandle::open(dir.path());
    ASSERT_TRUE(handle);
    qint64 size = 0;
    EXPECT_EQ(handle->kind("file", &size), DirectoryHandle::Kind::regularFile);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(handle->kind("link"), DirectoryHandle::Kind::symbolicLink);
    EXPECT_EQ(handle->kind("pipe"), DirectoryHandle::Kind::other);
    EXPECT_EQ(handle->kind("none"), DirectoryHandle::Kind::missing);
    // Reading through a link, or opening a directory through one, fails rather than following it.
    EXPECT_FALSE(handle->readFile("link", 100));
    EXPECT_FALSE(handle->openDirectory("link"));
    QElapsedTimer timer;
    timer.start();
    // Reading the FIFO fails without waiting for a writer. The time bound catches a read that
    // blocks.
    EXPECT_FALSE(handle->readFile("pipe", 100));
    EXPECT_LT(timer.elapsed(), 20'000);  // a read that waits for a writer never returns
    EXPECT_EQ(handle->readFile("file", 100), QByteArray("abc"));
    // More than allowed: one byte past the limit says so.
    EXPECT_EQ(handle->readFile("file", 1), QByteArray("ab"));
    auto names = handle->entryNames();
    ASSERT_TRUE(names);
    // The three entries made above, "file", "link" and "pipe", are all listed.
    EXPECT_EQ(names->size(), 3u);
}
