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
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <atomic>
#include <thread>

using namespace korimado;
using korimado::test::TempDir;
using korimado::test::readFile;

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
            const QByteArray told = childError.description.toUtf8();
            if (::write(pipeFds[1], told.constData(), size_t(told.size())) < 0) return false;
            return saved;
        });
        ::close(pipeFds[1]);
        char buffer[4096];
        const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
        ::close(pipeFds[0]);
        if (error && count > 0) error->description = QString::fromUtf8(buffer, count);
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
    enum class After { nothing, mended, anotherFileWithTheInode };
    for (const After after : {After::nothing, After::mended, After::anotherFileWithTheInode}) {
        SCOPED_TRACE(int(after));
        TempDir dir;
        const QString file = dir.write("f.txt", QByteArray(4000, 'o'));
        link(file, dir.file("g.txt"));
        cutOffSave(file, QByteArray(3000, 'n'));
        const QByteArray mixture = readFile(file);
        const QStringList kept = entries(dir.path());
        ASSERT_EQ(kept.size(), 4);
        if (after == After::mended) {
            // The user puts a whole text back with cp: the same file, other bytes.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("mended by hand\n");
        } else if (after == After::anotherFileWithTheInode) {
            // As a file made after both names went would meet it: the record is of an earlier birth.
            const QString record = keptCopyRecordBeside(interruptedSave(file)->copy);
            std::optional<KeptCopy> earlier = KeptCopy::fromJson(readFile(record));
            ASSERT_TRUE(earlier);
            earlier->birthNs -= 1;
            ASSERT_TRUE(QFile::remove(record));
            dir.write(record.section(u'/', -1), earlier->toJson());
        }
        const std::optional<KeptCopy> offered = interruptedSave(dir.file("g.txt"));
        if (after == After::nothing) {
            ASSERT_TRUE(offered);
            EXPECT_EQ(readFile(offered->copy), QByteArray(4000, 'o'));
            EXPECT_EQ(entries(dir.path()), kept);
            forgetKeptCopy(*offered);
            continue;
        }
        // Asked nothing, and what the file holds stays; the copy and record of the cut go.
        EXPECT_FALSE(offered);
        EXPECT_EQ(readFile(file), after == After::mended ? QByteArray("mended by hand\n") : mixture);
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

TEST(SaveUnderPressureTest, AWriterKilledAtAnyMomentLeavesAWholeFileOrAQuestion)
{
    // Killed at moments of no one's choosing, not at named points: 100 runs, each a whole file
    // (either text) or a question whose copy holds a whole text, and given back whole.
    const QByteArray first(1 << 20, 'a');
    const QByteArray second = QByteArray(1 << 19, 'b') + QByteArray(1 << 19, 'B') + "tail";
    TempDir dir;
    const QString file = dir.write("k.txt", first);
    link(file, dir.file("k2.txt"));
    auto isWhole = [&](const QByteArray& bytes) { return bytes == first || bytes == second; };
    int questions = 0;
    for (int run = 0; run < 100; ++run) {
        SCOPED_TRACE(run);
        const pid_t writer = ::fork();
        if (writer == 0) {
            for (int i = 0;; ++i) writeFileSafely(file, i % 2 ? first : second);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + (run * 7919) % 40000));
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        if (const std::optional<KeptCopy> kept = interruptedSave(dir.file("k2.txt"))) {
            ++questions;
            ASSERT_TRUE(isWhole(readFile(kept->copy)));
            QString current;
            ErrorInfo error;
            ASSERT_TRUE(restoreKeptCopy(*kept, &error, &current)) << error.description.toStdString();
            if (!current.isEmpty()) {
                ASSERT_TRUE(QFile::remove(current));
            }
        }
        ASSERT_TRUE(isWhole(readFile(file)));
    }
    std::cout << questions << " of 100 kills left a question\n";
    ASSERT_TRUE(writeFileSafely(file, first));
    sweepKeptCopies();
    EXPECT_EQ(entries(dir.path()), (QStringList{"k.txt", "k2.txt"}));
    EXPECT_EQ(records(), QStringList());
}
