// Saves where the file system is not the simple case: a writer killed midway through a file with
// other names, another user saving someone else's file, another program writing during the save.
#include "platform/documents/FileIO.h"
#include "platform/documents/KeptCopies.h"
#include "platform/documents/SavePoints.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <iostream>
#include <atomic>
#include <thread>

using namespace korimado;
using korimado::test::TempDir;
using korimado::test::readFile;
using korimado::test::killedWhileLooping;

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QStringList records()
{
    return QDir(keptCopyRecordFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

struct stat statOf(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

void link(const QString& from, const QString& to)
{
    ASSERT_EQ(::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
}

// The point a forked writer is killed at, and the bytes another program writes at a point.
const char* killPoint = nullptr;
QString intruderPath;
QByteArray intruderBytes;
const char* intruderPoint = nullptr;

void killAtPoint(const char* point)
{
    if (std::strcmp(point, killPoint) == 0) ::raise(SIGKILL);
}

void writeAsAnotherProgram(const char* point)
{
    if (std::strcmp(point, intruderPoint) != 0) return;
    QFile file(intruderPath);
    if (file.open(QIODevice::WriteOnly)) file.write(intruderBytes);
}

class ListenerScope {
public:
    explicit ListenerScope(SavePointListener listener) { savePointListener().store(listener); }
    ~ListenerScope() { savePointListener().store(nullptr); }
};

// Runs body in a child process and returns its wait status.
template <typename Body>
int inChild(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// A save in place of path, killed once its first half is written: a mixture, with copy and record.
void cutOffSave(const QString& path, const QByteArray& data)
{
    killPoint = "in-place-half-written";
    const int status = inChild([&] {
        savePointListener().store(killAtPoint);
        return writeFileSafely(path, data);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not cut off";
}

void symlink(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

}  // namespace

TEST(SaveUnderPressureTest, AWriterKilledAnywhereInAnInPlaceSaveLeavesAWholeFileOrOffersTheOldOne)
{
    // New bytes shorter than the old ones, so that the file before the truncate is a mixture.
    const QByteArray old(300000, 'o');
    const QByteArray fresh = QByteArray(200000, 'n');
    struct Case {
        const char* point;
        enum { oldWhole, newWhole, cutOff } after;
    };
    const Case cases[] = {{"in-place-copying", Case::oldWhole},     {"in-place-copy-kept", Case::oldWhole},
                          {"in-place-first-write", Case::oldWhole}, {"in-place-half-written", Case::cutOff},
                          {"in-place-written", Case::newWhole},     {"in-place-before-copy-removal", Case::newWhole}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        TempDir dir;
        QDir().mkpath(dir.file("elsewhere"));
        const QString file = dir.write("shared.txt", old);
        const QString other = dir.file("elsewhere/shared.txt");
        link(file, other);

        killPoint = c.point;
        const int status = inChild([&] {
            savePointListener().store(killAtPoint);
            return writeFileSafely(file, fresh);
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer was not stopped at its point";

        // The next open of the other name looks first.
        const std::optional<KeptCopy> kept = interruptedSave(other);
        switch (c.after) {
        case Case::oldWhole:
            EXPECT_FALSE(kept);
            EXPECT_EQ(readFile(other), old);
            break;
        case Case::newWhole:
            EXPECT_FALSE(kept);
            EXPECT_EQ(readFile(other), fresh);
            break;
        case Case::cutOff: {
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->file, other);
            EXPECT_EQ(readFile(kept->copy), old);
            // Asked again at every open until the user has chosen, and at start nothing goes.
            sweepKeptCopies();
            ASSERT_TRUE(interruptedSave(file));
            ErrorInfo error;
            QString mixture;
            ASSERT_TRUE(restoreKeptCopy(*kept, &error, &mixture)) << error.description.toStdString();
            EXPECT_EQ(readFile(file), old);
            EXPECT_EQ(statOf(file).st_nlink, 2u);
            // What the file held is kept beside it.
            EXPECT_EQ(readFile(mixture), QByteArray(100000, 'n') + QByteArray(100000, 'o'));
            ASSERT_TRUE(QFile::remove(mixture));
            break;
        }
        }
        EXPECT_EQ(entries(dir.path()), QStringList{"shared.txt"});
        EXPECT_EQ(records(), QStringList());
    }
}

TEST(SaveUnderPressureTest, AKeptCopyGoesWithTheNextSuccessfulSaveOrAtStartWhenTheFileIsWhole)
{
    TempDir dir;
    const QString file = dir.write("a.txt", QByteArray(1000, 'o'));
    link(file, dir.file("b.txt"));

    killPoint = "in-place-half-written";
    ASSERT_TRUE(WIFSIGNALED(inChild([&] {
        savePointListener().store(killAtPoint);
        return writeFileSafely(file, QByteArray(500, 'n'));
    })));
    const std::optional<KeptCopy> cut = interruptedSave(file);
    ASSERT_TRUE(cut);
    // The user opened it as it was and saves: the copy from before goes once this save is whole.
    ASSERT_TRUE(writeFileSafely(file, "mended\n", nullptr, std::nullopt, std::nullopt, nullptr, cut->copy));
    EXPECT_EQ(readFile(dir.file("b.txt")), "mended\n");
    EXPECT_EQ(entries(dir.path()), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(records(), QStringList());

    // A copy's name made by a save killed before it recorded anything goes with the next save in
    // place of the name; one that a live save holds stays.
    const QString orphan = dir.write(keptCopyPrefix("a.txt") + "orphan", "");
    const QString held = dir.write(keptCopyPrefix("a.txt") + "heldxx", "");
    const int lock = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    ASSERT_TRUE(writeFileSafely(file, "again\n"));
    ::close(lock);
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_TRUE(QFileInfo::exists(held));
    ASSERT_TRUE(QFile::remove(held));

    // A save killed once the new bytes were whole leaves a copy that the next start removes.
    killPoint = "in-place-before-copy-removal";
    ASSERT_TRUE(WIFSIGNALED(inChild([&] {
        savePointListener().store(killAtPoint);
        return writeFileSafely(file, "whole\n");
    })));
    EXPECT_EQ(entries(dir.path()).size(), 4);
    sweepKeptCopies();
    EXPECT_EQ(entries(dir.path()), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(records(), QStringList());
}

TEST(SaveUnderPressureTest, ACutOffSavesCopyGoesOnlyWithASaveFromWhoeverKeptTheMixture)
{
    // In place while the second name stays, by a rename once it is gone.
    struct Case {
        bool otherNameStays;
        bool settled;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "other name " << c.otherNameStays << ", settled " << c.settled);
        TempDir dir;
        const QString file = dir.write("a.txt", QByteArray(1000, 'o'));
        link(file, dir.file("b.txt"));
        cutOffSave(file, QByteArray(500, 'n'));
        const std::optional<KeptCopy> cut = interruptedSave(file);
        ASSERT_TRUE(cut);
        if (!c.otherNameStays) {
            ASSERT_TRUE(QFile::remove(dir.file("b.txt")));
        }

        ASSERT_TRUE(
            writeFileSafely(file, "whole\n", nullptr, std::nullopt, std::nullopt, nullptr, c.settled ? cut->copy : QString()));
        EXPECT_EQ(readFile(file), "whole\n");
        // A whole file: no question, on any road, now or at the next start.
        sweepKeptCopies();
        EXPECT_FALSE(interruptedSave(file));
        EXPECT_EQ(records(), QStringList());
        QStringList left = entries(dir.path());
        left.removeAll("a.txt");
        left.removeAll("b.txt");
        if (c.settled) {
            EXPECT_EQ(left, QStringList());
            continue;
        }
        // Anyone else's save keeps the old text, where no later save removes it.
        ASSERT_EQ(left.size(), 1);
        EXPECT_EQ(readFile(dir.file(left[0])), QByteArray(1000, 'o'));
        ASSERT_TRUE(writeFileSafely(file, "again\n"));
        if (!c.otherNameStays) link(file, dir.file("b.txt"));
        cutOffSave(file, QByteArray(500, 'm'));
        ASSERT_TRUE(writeFileSafely(file, "and again\n", nullptr, std::nullopt, std::nullopt, nullptr,
                                    interruptedSave(file)->copy));
        EXPECT_TRUE(entries(dir.path()).contains(left[0]));
        EXPECT_EQ(readFile(dir.file(left[0])), QByteArray(1000, 'o'));
    }
}

TEST(SaveUnderPressureTest, ASecondSaveOfAFileWhileAnotherIsInPlaceWaitsForNothingAndWritesNothing)
{
    TempDir dir;
    const QString file = dir.write("a.txt", "old\n");
    link(file, dir.file("b.txt"));
    killPoint = "in-place-half-written";
    ASSERT_TRUE(WIFSIGNALED(inChild([&] {
        savePointListener().store(killAtPoint);
        return writeFileSafely(file, "newer text\n");
    })));
    const std::optional<KeptCopy> kept = interruptedSave(file);
    ASSERT_TRUE(kept);
    // Another writer holds the copy, as a save in progress does.
    const int held = ::open(QFile::encodeName(kept->copy).constData(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const QByteArray before = readFile(file);
    ErrorInfo error;
    EXPECT_FALSE(writeFileSafely(dir.file("b.txt"), "mine\n", &error));
    EXPECT_EQ(error.description, "“b.txt”はほかの保存の途中のため、書き込みませんでした。");
    EXPECT_EQ(readFile(file), before);
    ::close(held);
    // Once it is free, the copy from before serves the next save, and goes with the save of whoever kept the mixture.
    ASSERT_TRUE(writeFileSafely(dir.file("b.txt"), "mine\n", &error, std::nullopt, std::nullopt, nullptr, kept->copy))
        << error.description.toStdString();
    EXPECT_EQ(readFile(file), "mine\n");
    EXPECT_EQ(entries(dir.path()), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(records(), QStringList());
}

TEST(SaveUnderPressureTest, AnotherProgramsWriteDuringTheSaveIsNeverOverwritten)
{
    const char* points[] = {"before-rename", "in-place-first-write"};
    for (const char* point : points) {
        SCOPED_TRACE(point);
        TempDir dir;
        const QString file = dir.write("log.txt", "first line\n");
        const bool inPlace = std::strcmp(point, "in-place-first-write") == 0;
        if (inPlace) link(file, dir.file("second-name.txt"));
        const std::optional<FileState> compared = FileState::of(file);
        ASSERT_TRUE(compared);

        intruderPath = file;
        intruderPoint = point;
        // The same length: only the time tells.
        intruderBytes = "FIRST LINE\n";
        ErrorInfo error;
        {
            ListenerScope scope(writeAsAnotherProgram);
            EXPECT_FALSE(writeFileSafely(file, "my own text\n", &error, std::nullopt, compared));
        }
        EXPECT_EQ(error.code, fileReplacedErrorCode);
        EXPECT_EQ(error.description, "“log.txt”は確認した後でほかのプログラムに変更されたため、上書きしませんでした。");
        EXPECT_EQ(readFile(file), "FIRST LINE\n");
        EXPECT_EQ(entries(dir.path()).size(), inPlace ? 2 : 1);
        EXPECT_EQ(records(), QStringList());

        // Unchanged since the comparison, the save goes through and tells the state it left.
        const std::optional<FileState> again = FileState::of(file);
        FileState written;
        ASSERT_TRUE(writeFileSafely(file, "my own text\n", &error, std::nullopt, again, &written))
            << error.description.toStdString();
        EXPECT_TRUE(FileState::of(file)->sameContents(written));
    }
}

// As root, a second user saves files of others; skipped where the test cannot be root.
class AnotherUserSaves : public ::testing::Test {
protected:
    static constexpr uid_t nobody = 65534;
    static constexpr gid_t users = 100;

    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "switching users needs root";
        // Where the second user may write: the test's folder, and a data folder of its own.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        QDir().mkpath(dir.file("data"));
        ASSERT_EQ(::chown(QFile::encodeName(dir.file("data")).constData(), nobody, nobody), 0);
    }

    // Runs body as user in groups, with data as its data folder; the wait status.
    template <typename Body> int asUser(uid_t user, std::vector<gid_t> groups, const QString& data, Body body)
    {
        return inChild([&] {
            ::setenv("XDG_DATA_HOME", QFile::encodeName(data).constData(), 1);
            if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(user, user, user) != 0
                || ::setresuid(user, user, user) != 0) {
                return false;
            }
            return body();
        });
    }

    // Saves data into path as uid nobody, in groups, the way setpriv --reuid --regid --groups does.
    bool saveAsNobody(const QString& path, const QByteArray& data, std::vector<gid_t> groups, ErrorInfo* error = nullptr)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return false;
        const int status = inChild([&] {
            ::close(pipeFds[0]);
            ::setenv("XDG_DATA_HOME", QFile::encodeName(dir.file("data")).constData(), 1);
            if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(nobody, nobody, nobody) != 0
                || ::setresuid(nobody, nobody, nobody) != 0) {
                return false;
            }
            ErrorInfo childError;
            const bool saved = writeFileSafely(path, data, &childError);
            const QByteArray told = (childError.description + u'\n' + childError.recoverySuggestion).toUtf8();
            if (::write(pipeFds[1], told.constData(), size_t(told.size())) < 0) return false;
            return saved;
        });
        ::close(pipeFds[1]);
        char buffer[4096];
        const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
        ::close(pipeFds[0]);
        if (error && count > 0) {
            const QString told = QString::fromUtf8(buffer, count);
            error->description = told.section(u'\n', 0, 0);
            error->recoverySuggestion = told.section(u'\n', 1);
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    TempDir dir;
};

TEST_F(AnotherUserSaves, APrivateFileSharedThroughAnAclStaysItsOwners)
{
    const QString file = dir.write("private.txt", "owner's text\n");
    const QByteArray encoded = QFile::encodeName(file);
    ASSERT_EQ(::chown(encoded.constData(), 1000, 1000), 0);
    ASSERT_EQ(::chmod(encoded.constData(), 0600), 0);
    // user::rw-, user:65534:rw-, group::---, mask::rw-, other::---
    auto entry = [](quint16 tag, quint16 perm, quint32 id) {
        QByteArray bytes(8, '\0');
        std::memcpy(bytes.data(), &tag, 2);
        std::memcpy(bytes.data() + 2, &perm, 2);
        std::memcpy(bytes.data() + 4, &id, 4);
        return bytes;
    };
    const quint32 version = 2;
    QByteArray acl(reinterpret_cast<const char*>(&version), 4);
    acl += entry(0x01, 6, 0xffffffff) + entry(0x02, 6, nobody) + entry(0x04, 0, 0xffffffff) + entry(0x10, 6, 0xffffffff)
        + entry(0x20, 0, 0xffffffff);
    if (::setxattr(encoded.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) != 0) {
        GTEST_SKIP() << "no ACLs here";
    }
    const ino_t inode = statOf(file).st_ino;
    // The ACL's mask stands in the group bits.
    const mode_t mode = statOf(file).st_mode & 07777;

    ErrorInfo error;
    ASSERT_TRUE(saveAsNobody(file, "nobody's edit\n", {}, &error)) << error.description.toStdString();
    EXPECT_EQ(readFile(file), "nobody's edit\n");
    const struct stat after = statOf(file);
    EXPECT_EQ(after.st_uid, 1000u);
    EXPECT_EQ(after.st_gid, 1000u);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_EQ(entries(dir.path()), QStringList{"private.txt"});
    EXPECT_EQ(entries(dir.file("data/korimado/Interrupted Saves")), QStringList());
}

TEST_F(AnotherUserSaves, AGroupFileKeepsItsOwnerAndGroup)
{
    // Someone else's file the group may write: written in place.
    const QString shared = dir.write("shared.txt", "root's text\n");
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, users), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0664), 0);
    ASSERT_TRUE(saveAsNobody(shared, "a member's edit\n", {users}));
    EXPECT_EQ(readFile(shared), "a member's edit\n");
    EXPECT_EQ(statOf(shared).st_uid, 0u);
    EXPECT_EQ(statOf(shared).st_gid, users);
    EXPECT_EQ(statOf(shared).st_mode & 07777, 0664u);

    // Their own file in a group of theirs: renamed into place, the group given back.
    const QString own = dir.write("own.txt", "mine\n");
    ASSERT_EQ(::chown(QFile::encodeName(own).constData(), nobody, users), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0664), 0);
    ASSERT_TRUE(saveAsNobody(own, "still mine\n", {users}));
    EXPECT_EQ(readFile(own), "still mine\n");
    EXPECT_EQ(statOf(own).st_uid, nobody);
    EXPECT_EQ(statOf(own).st_gid, users);
    EXPECT_EQ(statOf(own).st_mode & 07777, 0664u);
    EXPECT_EQ(entries(dir.path()), (QStringList{"own.txt", "shared.txt"}));
}

TEST_F(AnotherUserSaves, InAStickyFolderAnotherUsersFileIsWrittenInPlace)
{
    // There a rename over someone else's file is refused, however writable the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    const QString file = dir.write("notes.txt", "root's notes\n");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    ErrorInfo error;
    ASSERT_TRUE(saveAsNobody(file, "nobody's notes\n", {}, &error)) << error.description.toStdString();
    EXPECT_EQ(readFile(file), "nobody's notes\n");
    EXPECT_EQ(statOf(file).st_uid, 0u);
    EXPECT_EQ(entries(dir.path()), QStringList{"notes.txt"});
}

namespace {

// A file system that keeps no access control lists, as some network and memory ones.
class AclFreeMount {
public:
    explicit AclFreeMount(const QString& path) : path_(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        mounted_ = ::mount("ramfs", path_.constData(), "ramfs", 0, "mode=0777") == 0;
    }
    ~AclFreeMount()
    {
        if (mounted_) ::umount2(path_.constData(), MNT_DETACH);
    }
    AclFreeMount(const AclFreeMount&) = delete;
    AclFreeMount& operator=(const AclFreeMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    QByteArray path_;
    bool mounted_ = false;
};

}  // namespace

TEST_F(AnotherUserSaves, AnInPlaceSaveWhoseOldTextTheOwnerCouldNotReadIsRefused)
{
    AclFreeMount mount(dir.file("no-acl"));
    if (!mount.mounted()) GTEST_SKIP() << "no file system without access lists can be mounted here";
    static constexpr gid_t shared = 4242;
    // The owner is not in the file's group, and others may not read it: only an access list
    // entry would let the owner read the old text a member's save keeps beside it.
    const QString closed = dir.write("no-acl/closed.txt", "the owner's text\n");
    ASSERT_EQ(::chown(QFile::encodeName(closed).constData(), 1000, shared), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0660), 0);
    ErrorInfo error;
    EXPECT_FALSE(saveAsNobody(closed, "a member's edit\n", {shared}, &error));
    EXPECT_EQ(error.description,
              "“closed.txt”の保存前の内容を、持ち主が読める形で残せないため、上書きしませんでした。");
    EXPECT_EQ(error.recoverySuggestion, "別名で保存すると、変更を別のファイルに残せます。");
    EXPECT_EQ(readFile(closed), "the owner's text\n");
    EXPECT_EQ(statOf(closed).st_uid, 1000u);
    EXPECT_EQ(entries(dir.file("no-acl")), QStringList{"closed.txt"});

    // One others may read: the old text is the owner's to read through its mode, and the save goes.
    const QString open = dir.write("no-acl/open.txt", "the owner's text\n");
    ASSERT_EQ(::chown(QFile::encodeName(open).constData(), 1000, shared), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0664), 0);
    ASSERT_TRUE(saveAsNobody(open, "a member's edit\n", {shared}, &error)) << error.description.toStdString();
    EXPECT_EQ(readFile(open), "a member's edit\n");
    EXPECT_EQ(statOf(open).st_uid, 1000u);
    EXPECT_EQ(entries(dir.file("no-acl")), (QStringList{"closed.txt", "open.txt"}));
}

TEST(SaveUnderPressureTest, ADamagedRecordRemovesNothingItNames)
{
    TempDir dir;
    const QString file = dir.write("a.txt", "text\n");
    const QString victim = dir.write("precious.txt", "keep me\n");
    const struct stat info = statOf(file);
    KeptCopy forged;
    forged.file = file;
    forged.copy = victim;
    forged.identity = FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
    forged.oldSize = 8;
    forged.newSize = 5;
    forged.newDigest = QByteArray(16, 'x');
    EXPECT_FALSE(KeptCopy::fromJson(forged.toJson()));
    QDir().mkpath(keptCopyRecordFolder());
    const QString record = keptCopyRecordFolder() + QStringLiteral("/%1-%2.json").arg(info.st_dev).arg(info.st_ino);
    {
        QFile out(record);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(forged.toJson());
    }
    EXPECT_FALSE(interruptedSave(file));
    sweepKeptCopies();
    ASSERT_TRUE(writeFileSafely(file, "new\n"));
    EXPECT_EQ(readFile(victim), "keep me\n");
    ASSERT_TRUE(QFile::remove(record));

    // A copy's name beside its file is taken, and reads back as it was written.
    forged.copy = dir.file(keptCopyPrefix("a.txt") + "Ab3xYz");
    const std::optional<KeptCopy> taken = KeptCopy::fromJson(forged.toJson());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->copy, forged.copy);
    EXPECT_EQ(taken->identity, forged.identity);
    EXPECT_EQ(taken->newDigest, forged.newDigest);
}

TEST(SaveUnderPressureTest, ARecordTurnsOnNoBytesWrittenAfterTheCut)
{
    // Within a moment of a step's start the file's times do not tell: what it holds must then be
    // what the step could have left.
    enum class After { nothing, mended, anotherFileWithTheInode, writtenOnWithinAStep, mendedWithinAStep,
                       sameSizeMendWithinAStep, longerMendWithinAStep };
    for (const After after : {After::nothing, After::mended, After::anotherFileWithTheInode,
                              After::writtenOnWithinAStep, After::mendedWithinAStep, After::sameSizeMendWithinAStep,
                              After::longerMendWithinAStep}) {
        SCOPED_TRACE(int(after));
        TempDir dir;
        const QString file = dir.write("f.txt", QByteArray(4000, 'o'));
        link(file, dir.file("g.txt"));
        // A longer text for the longer mend: a file longer than the old one within the step.
        cutOffSave(file, QByteArray(after == After::longerMendWithinAStep ? 9000 : 3000, 'n'));
        const QStringList kept = entries(dir.path());
        ASSERT_EQ(kept.size(), 4);
        // Edits the record beside the file, as the save would have written it.
        const auto changeRecord = [&](const std::function<void(KeptCopy&)>& change) {
            const QString record = keptCopyRecordBeside(interruptedSave(file)->copy);
            std::optional<KeptCopy> earlier = KeptCopy::fromJson(readFile(record));
            ASSERT_TRUE(earlier);
            change(*earlier);
            ASSERT_TRUE(QFile::remove(record));
            dir.write(record.section(u'/', -1), earlier->toJson());
        };
        const auto overwrite = [&](const QByteArray& bytes, qint64 at, bool truncate) {
            QFile out(file);
            ASSERT_TRUE(out.open(truncate ? QIODevice::WriteOnly : QIODevice::ReadWrite));
            ASSERT_TRUE(out.seek(at));
            out.write(bytes);
        };
        bool asked = false;
        switch (after) {
        case After::nothing: asked = true; break;
        // The user puts a whole text back with cp: the same file, other bytes.
        case After::mended: overwrite("mended by hand\n", 0, true); break;
        // As a file made after both names went would meet it: the record is of an earlier birth.
        case After::anotherFileWithTheInode: changeRecord([](KeptCopy& k) { k.birthNs -= 1; }); break;
        // Killed as the second step had begun, or mended by hand right after.
        case After::writtenOnWithinAStep:
        case After::mendedWithinAStep:
        case After::sameSizeMendWithinAStep:
        case After::longerMendWithinAStep:
            changeRecord([](KeptCopy& k) { k.stepBeganNs = coarseNowNs(); });
            if (after == After::writtenOnWithinAStep) {
                overwrite(QByteArray(100, 'n'), 1500, false);
                asked = true;
            } else {
                const qsizetype length = after == After::mendedWithinAStep       ? 15
                                         : after == After::longerMendWithinAStep ? 6000
                                                                                 : 4000;
                overwrite(QByteArray(length, 'm'), 0, true);
            }
            break;
        }
        const QByteArray now = readFile(file);
        const std::optional<KeptCopy> offered = interruptedSave(dir.file("g.txt"));
        if (asked) {
            ASSERT_TRUE(offered);
            EXPECT_EQ(readFile(offered->copy), QByteArray(4000, 'o'));
            EXPECT_EQ(entries(dir.path()), kept);
            forgetKeptCopy(*offered);
            continue;
        }
        // Asked nothing, and what the file holds stays; the copy and record of the cut go.
        EXPECT_FALSE(offered);
        EXPECT_EQ(readFile(file), now);
        EXPECT_EQ(entries(dir.path()), (QStringList{"f.txt", "g.txt"}));
        EXPECT_EQ(records(), QStringList());
    }
}

TEST(SaveUnderPressureTest, TheKeptCopyIsReadAsItWasMadeAndTheFileThroughAnyLink)
{
    TempDir dir;
    const QString file = dir.write("a.txt", "the old text\n");
    link(file, dir.file("b.txt"));
    const QString secret = dir.write("secret.key", "PRIVATE KEY\n");

    // A link swapped in for the copy while the question is up: nothing is read through it.
    cutOffSave(file, "NEW TEXT, LONGER THAN THE OLD\n");
    const QByteArray mixture = readFile(file);
    std::optional<KeptCopy> kept = interruptedSave(file);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(QFile::remove(kept->copy));
    symlink(secret, kept->copy);
    ErrorInfo error;
    EXPECT_FALSE(restoreKeptCopy(*kept, &error));
    EXPECT_EQ(error.description,
              "“a.txt”の保存前の内容の控えが、残したときのものではなくなっていたため、戻しませんでした。");
    EXPECT_EQ(readFile(file), mixture);
    // Nor does it stop the next save, nor is it followed then.
    ASSERT_TRUE(writeFileSafely(file, "saved after\n", &error)) << error.description.toStdString();
    EXPECT_EQ(readFile(dir.file("b.txt")), "saved after\n");
    EXPECT_EQ(readFile(secret), "PRIVATE KEY\n");
    EXPECT_EQ(entries(dir.path()), (QStringList{"a.txt", "b.txt", "secret.key"}));

    // Found and given back through a symbolic link to the file: no loop is seen.
    cutOffSave(file, "another new text, longer still\n");
    symlink(file, dir.file("via.txt"));
    kept = interruptedSave(dir.file("via.txt"));
    ASSERT_TRUE(kept);
    QString current;
    ASSERT_TRUE(restoreKeptCopy(*kept, &error, &current)) << error.description.toStdString();
    EXPECT_EQ(readFile(dir.file("b.txt")), "saved after\n");
    EXPECT_TRUE(QFileInfo(dir.file("via.txt")).isSymLink());
    EXPECT_NE(readFile(current), "saved after\n");
    ASSERT_TRUE(QFile::remove(current));
    EXPECT_EQ(records(), QStringList());
}

namespace {

int appenderFd = -1;
const char* appendPoint = nullptr;
QString leasedPath;
std::atomic<bool> readerDone{false};

// Another program that only reads the file while it is written: it waits for the write, and
// the save is whole.
void readAsAnotherProgram(const char* point)
{
    if (std::strcmp(point, appendPoint) != 0) return;
    std::thread([] {
        const int fd = ::open(QFile::encodeName(leasedPath).constData(), O_RDONLY);
        if (fd >= 0) ::close(fd);
        readerDone = true;
    }).detach();
    for (;;) {
        QFile locks("/proc/locks");
        if (locks.open(QIODevice::ReadOnly) && locks.readAll().contains("BREAK")) return;
        std::this_thread::yield();
    }
}

void appendAsAnotherProgram(const char* point)
{
    if (std::strcmp(point, appendPoint) != 0) return;
    if (appenderFd >= 0) {
        ASSERT_EQ(::write(appenderFd, "appended\n", 9), 9);
        return;
    }
    // Without a descriptor of its own, another program's open waits for the writer's lease:
    // wait until the kernel tells the writer so.
    std::thread([] {
        const int fd = ::open(QFile::encodeName(leasedPath).constData(), O_WRONLY | O_APPEND);
        if (fd >= 0 && ::write(fd, "appended\n", 9) == 9) ::close(fd);
    }).detach();
    for (;;) {
        QFile locks("/proc/locks");
        if (locks.open(QIODevice::ReadOnly) && locks.readAll().contains("BREAK")) return;
        std::this_thread::yield();
    }
}

}  // namespace

TEST(SaveUnderPressureTest, AnAppendDuringTheWriteInPlaceIsKeptAndTheSaveIsNotWhole)
{
    struct Case {
        const char* point;
        bool ownDescriptor;
    };
    for (const Case& c :
         {Case{"in-place-half-written", true}, Case{"in-place-written", true}, Case{"in-place-half-written", false}}) {
        SCOPED_TRACE(std::string(c.point) + (c.ownDescriptor ? " (open before)" : " (opened during)"));
        TempDir dir;
        const QByteArray old(4 << 20, 'o');
        const QString file = dir.write("log.txt", old);
        link(file, dir.file("log-link.txt"));
        leasedPath = file;
        appendPoint = c.point;
        appenderFd = c.ownDescriptor ? ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND) : -1;
        ErrorInfo error;
        {
            ListenerScope scope(appendAsAnotherProgram);
            EXPECT_FALSE(writeFileSafely(file, QByteArray(4 << 20, 'n'), &error));
        }
        if (appenderFd >= 0) ::close(appenderFd);
        // Waits for the other program's append, which waited for the write.
        while (!readFile(file).endsWith("appended\n")) std::this_thread::yield();
        EXPECT_EQ(error.code, fileWrittenMeanwhileErrorCode);
        EXPECT_EQ(error.description, "“log.txt”は保存の途中でほかのプログラムにも書き込まれました。");
        EXPECT_TRUE(readFile(file).startsWith(QByteArray(2 << 20, 'n')));
        // The old text stays for the next open, unless another program writes on.
        if (c.ownDescriptor) {
            const std::optional<KeptCopy> kept = interruptedSave(dir.file("log-link.txt"));
            ASSERT_TRUE(kept);
            EXPECT_EQ(readFile(kept->copy), old);
        }
    }
}

TEST(SaveUnderPressureTest, AReaderDuringTheWriteInPlaceWaitsAndTheSaveIsWhole)
{
    TempDir dir;
    const QString file = dir.write("log.txt", QByteArray(4 << 20, 'o'));
    link(file, dir.file("log-link.txt"));
    leasedPath = file;
    appendPoint = "in-place-half-written";
    readerDone = false;
    ErrorInfo error;
    {
        ListenerScope scope(readAsAnotherProgram);
        EXPECT_TRUE(writeFileSafely(file, QByteArray(4 << 20, 'n'), &error)) << error.description.toStdString();
    }
    while (!readerDone) std::this_thread::yield();
    EXPECT_EQ(readFile(file), QByteArray(4 << 20, 'n'));
    EXPECT_FALSE(interruptedSave(dir.file("log-link.txt")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(SaveUnderPressureTest, ARecordsFolderOthersMayWriteIsNotBelieved)
{
    TempDir dir;
    QDir().mkpath(dir.file("elsewhere"));
    const QString file = dir.write("a.txt", "old text here\n");
    const QString other = dir.file("elsewhere/a-too.txt");
    link(file, other);
    cutOffSave(file, "a new text\n");
    // Only the record in the data folder leads from the name in another folder to the cut.
    ASSERT_TRUE(interruptedSave(other));
    const QByteArray folder = QFile::encodeName(keptCopyRecordFolder());
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    EXPECT_FALSE(interruptedSave(other));
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    EXPECT_TRUE(interruptedSave(other));
    // Beside the file, the record is found whatever the data folder.
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    EXPECT_TRUE(interruptedSave(file));
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
}

TEST_F(AnotherUserSaves, AnotherUsersCutOffSaveIsOfferedToTheOwner)
{
    static constexpr uid_t owner = 1000;
    static constexpr gid_t nogroup = 65534;
    struct Case {
        const char* saver;
        uid_t uid;
        gid_t group;
        mode_t mode;
        bool secondName;
    };
    // A member of the file's group, the saver's own, which the owner is not in; and root through
    // a second name, as sudo would: either way the copy is the owner's to read.
    const Case cases[] = {{"a member", nobody, nogroup, 0660, false}, {"root", 0, owner, 0600, true}};
    QDir().mkpath(dir.file("owner-data"));
    ASSERT_EQ(::chown(QFile::encodeName(dir.file("owner-data")).constData(), owner, owner), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saver);
        const QString folder = dir.file(c.saver);
        QDir().mkpath(folder + "/other");
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        const QString file = dir.write(QString(c.saver) + "/plan.txt", "the owner's plan, first version\n");
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), owner, c.group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        if (c.secondName) link(file, folder + "/other/plan.txt");
        killPoint = "in-place-half-written";
        const int status = asUser(c.uid, {c.group}, dir.file("data"), [&] {
            savePointListener().store(killAtPoint);
            return writeFileSafely(file, "another user's edit\n");
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not cut off";
        const QByteArray mixture = readFile(file);

        // The owner's program finds it, reads the copy and puts it back.
        const int restored = asUser(owner, {}, dir.file("owner-data"), [&] {
            const std::optional<KeptCopy> kept = interruptedSave(file);
            return kept && restoreKeptCopy(*kept, nullptr);
        });
        EXPECT_TRUE(WIFEXITED(restored) && WEXITSTATUS(restored) == 0);
        EXPECT_EQ(readFile(file), "the owner's plan, first version\n");
        EXPECT_EQ(statOf(file).st_uid, owner);
        // Only the mixture, kept for the owner, is left beside it.
        const QStringList left = entries(folder);
        ASSERT_EQ(left.size(), 2);
        EXPECT_EQ(readFile(folder + "/" + left[0]), mixture);
        EXPECT_EQ(statOf(folder + "/" + left[0]).st_uid, owner);
    }
}

namespace {

// Becomes user in groups, with data as the data folder, as setpriv would; false when it cannot.
bool becomeUser(uid_t user, gid_t group, const std::vector<gid_t>& groups, const QString& data)
{
    ::setenv("XDG_DATA_HOME", QFile::encodeName(data).constData(), 1);
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(group, group, group) == 0
           && ::setresuid(user, user, user) == 0;
}

// Who writes a file in place, and who opens it next.
struct KillRoad {
    const char* name;
    bool needsRoot;
    uid_t owner;          // of the file (the test's own user when not root)
    gid_t group;          // of the file
    mode_t mode;
    bool secondName;      // the file has another name, in another folder
    uid_t writer;         // -1: the test's own user
    std::vector<gid_t> writerGroups;
};

enum : int { noQuestion = 0, questionAnswered = 10, wrong = 20, mixedWithoutAQuestion, copyNotWhole, notGivenBack };


// At the next open, as the file's owner: a whole file, or a question whose copy is whole and given
// back whole.
int openAsOwner(const KillRoad& road, const QString& name, const QString& data,
                const std::function<bool(const QByteArray&)>& isWhole)
{
    const auto look = [&] {
        const std::optional<KeptCopy> kept = interruptedSave(name);
        if (!kept) return isWhole(readFile(name)) ? noQuestion : mixedWithoutAQuestion;
        if (!isWhole(readFile(kept->copy))) return copyNotWhole;
        QString current;
        if (!restoreKeptCopy(*kept, nullptr, &current)) return notGivenBack;
        if (!current.isEmpty() && !QFile::remove(current)) return wrong;
        return isWhole(readFile(name)) ? questionAnswered : wrong;
    };
    if (road.writer == uid_t(-1)) return look();
    const int status = inChild([&] {
        if (!becomeUser(road.owner, road.owner, {}, data)) ::_exit(wrong);
        ::_exit(look());
        return false;
    });
    return WIFEXITED(status) ? WEXITSTATUS(status) : wrong;
}

}  // namespace

TEST(SaveUnderPressureTest, AWriterKilledAtAnyMomentLeavesAWholeFileOrAQuestion)
{
    // Killed at moments of no one's choosing, not at named points: 100 runs of each road, each a
    // whole file (either text) or a question whose copy holds a whole text, given back whole, at
    // the next open by the file's owner.
    const QByteArray first(1 << 18, 'a');
    const QByteArray second = QByteArray(1 << 17, 'b') + QByteArray(1 << 17, 'B') + "tail";
    const auto isWhole = [&](const QByteArray& bytes) { return bytes == first || bytes == second; };
    constexpr uid_t nobody = 65534;
    constexpr uid_t owner = 1000;
    // The saver's own group, which the owner is not in: the owner's program believes a record
    // only from someone the user database says may write the file.
    constexpr gid_t shared = 65534;
    const KillRoad roads[] = {
        {"a second name", false, ::geteuid(), ::getegid(), 0644, true, uid_t(-1), {}},
        // A rename would make it the writer's: written in place, kept its owner's.
        {"a member of the file's group", true, owner, shared, 0660, false, nobody, {shared}},
        {"root through a second name", true, owner, owner, 0600, true, 0, {}},
    };
    for (const KillRoad& road : roads) {
        SCOPED_TRACE(road.name);
        if (road.needsRoot && ::geteuid() != 0) continue;
        TempDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        for (const char* data : {"writer-data", "owner-data"}) {
            QDir().mkpath(dir.file(data));
            ASSERT_EQ(::chmod(QFile::encodeName(dir.file(data)).constData(), 0700), 0);
        }
        if (road.needsRoot) {
            ASSERT_EQ(::chown(QFile::encodeName(dir.file("writer-data")).constData(), road.writer, road.writer), 0);
            ASSERT_EQ(::chown(QFile::encodeName(dir.file("owner-data")).constData(), owner, owner), 0);
        }
        const QString file = dir.write("k.txt", first);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), road.owner, road.group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), road.mode), 0);
        QString other = file;
        if (road.secondName) {
            QDir().mkpath(dir.file("elsewhere"));
            ASSERT_EQ(::chmod(QFile::encodeName(dir.file("elsewhere")).constData(), 0777), 0);
            other = dir.file("elsewhere/k.txt");
            link(file, other);
        }
        const auto asWriter = [&] {
            return road.writer == uid_t(-1)
                   || becomeUser(road.writer, road.writer, road.writerGroups,
                                 dir.file("writer-data"));
        };
        // The road is open to this writer here at all: it saves whole when left alone. How long
        // that takes spreads the kills over every moment of a save.
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(WIFEXITED(inChild([&] { return asWriter() && writeFileSafely(file, second); })));
        const auto oneSave = std::chrono::steady_clock::now() - began;
        ASSERT_EQ(readFile(file), second) << "the writer could not save on this road";
        ASSERT_EQ(statOf(file).st_uid, road.owner);
        ASSERT_EQ(statOf(file).st_nlink, road.secondName ? 2u : 1u);

        int questions = 0;
        for (int run = 0; run < 100; ++run) {
            SCOPED_TRACE(run);
            // Each text over the other, killed from the start of a save to past its end.
            ASSERT_TRUE(killedWhileLooping(oneSave * (run % 50) / 40, [&] {
                if (!asWriter()) ::_exit(1);
                for (int i = run / 50;; ++i) writeFileSafely(file, i % 2 ? first : second);
            }));
            // Another user finds the record beside the name the save went through; the writer also
            // through its own pointer, by any name.
            const int opened =
                openAsOwner(road, road.writer == uid_t(-1) ? other : file, dir.file("owner-data"), isWhole);
            ASSERT_LT(opened, wrong) << "neither a whole file nor a question with the old text whole";
            if (opened == questionAnswered) ++questions;
            ASSERT_TRUE(isWhole(readFile(file)));
            ASSERT_EQ(statOf(file).st_uid, road.owner);
        }
        std::cout << road.name << ": " << questions << " of 100 kills left a question (a save took "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(oneSave).count() << " ms)\n";
        // The writer's next whole save takes what its own kills left.
        ASSERT_TRUE(WIFEXITED(inChild([&] { return asWriter() && writeFileSafely(file, first); })));
        ASSERT_EQ(readFile(file), first);
        sweepKeptCopies();
        EXPECT_EQ(entries(dir.path()), QStringList{"k.txt"});
        EXPECT_EQ(records(), QStringList());
    }
}
