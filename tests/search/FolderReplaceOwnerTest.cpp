// A folder replacement run by a user who may write files of others leaves every file its owner's
// and its group's, replaced and rolled back alike.
#include "search/folder/FolderSearchEngine.h"
#include "search/FolderTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korimado;
using namespace korimado::test;

namespace {

// These are the ids the child switches to; the files below are given these owners and groups, so
// the replacement is checked against both.
constexpr uid_t nobody = 65534;
constexpr gid_t users = 100;

struct stat statOf(const QString& path)
{
    // Zeroed first because stat's result is not checked, so a failed call returns this all-zero
    // struct.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Replaces "old" with "new" throughout root, then rolls back, as uid nobody in the group users
// (as setpriv --reuid --regid --groups would start it). Which steps went through, as bits.
// Its data folder is its own, as a user's home is.
int replaceAndRollBackAsNobody(const QString& root, const QString& probe, const QString& data, QByteArray* between)
{
    int pipeFds[2];
    // The pipe carries the probe file's bytes, read by the child between apply and rollback, back
    // to this process.
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        ::setenv("XDG_DATA_HOME", QFile::encodeName(data).constData(), 1);
        const gid_t groups[] = {users};
        // The order is groups, then group id, then user id: once the user id is no longer root,
        // the first two calls would be refused.
        if (::setgroups(1, groups) != 0 || ::setresgid(nobody, nobody, nobody) != 0
            || ::setresuid(nobody, nobody, nobody) != 0) {
            ::_exit(1);
        }
        // Bit 1 is set once apply returns and bit 2 once rollback restores every entry; exiting
        // with 10 plus the bits keeps 10 to 13 apart from the exit code 1 of a failed switch,
        // which comes back as -9.
        int done = 0;
        try {
            const FolderSearchResult result = FolderSearchEngine::search(root, plainRequest("old"), folderOptions());
            const FolderReplacementPreview preview =
                FolderSearchEngine::makeReplacementPreview(result, plainRequest("old", "new"));
            QSet<QString> all;
            for (const auto& file : preview.files) all.insert(file.source.url);
            const FolderReplaceReceipt receipt = FolderSearchEngine::apply(preview, all, {});
            done |= 1;
            const QByteArray now = readFile(probe);
            if (::write(pipeFds[1], now.constData(), size_t(now.size())) < 0) ::_exit(1);
            if (FolderSearchEngine::rollbackEntries(receipt.entries).restored.size() == receipt.entries.size()) done |= 2;
        } catch (...) {
        }
        ::_exit(10 + done);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    // Blocks until the child writes the probe or exits and closes its end; a child that never got
    // that far leaves between untouched.
    const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
    ::close(pipeFds[0]);
    if (count > 0) *between = QByteArray(buffer, count);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) - 10 : -1;
}

}  // namespace

TEST(FolderReplaceOwner, FilesOfOthersAndOfTheGroupKeepTheirOwnerAndGroup)
{
    if (::geteuid() != 0) GTEST_SKIP() << "switching users needs root";
    TempDir dir;
    // Lets the child, running as nobody, reach the tree inside the temporary folder.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString root = dir.file("tree");
    const QString others = dir.write("tree/others.txt", "old text of root\n");
    const QString own = dir.write("tree/own.txt", "old text of nobody\n");
    ASSERT_EQ(::chown(QFile::encodeName(root).constData(), nobody, nobody), 0);
    ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 0, users), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(others).constData(), 0664), 0);
    ASSERT_EQ(::chown(QFile::encodeName(own).constData(), nobody, users), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0664), 0);

    const QString data = dir.file("nobody-data");
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_EQ(::chown(QFile::encodeName(data).constData(), nobody, nobody), 0);

    QByteArray replaced;
    // 3 means both apply and rollback went through.
    EXPECT_EQ(replaceAndRollBackAsNobody(root, others, data, &replaced), 3);
    EXPECT_EQ(replaced, "new text of root\n");
    EXPECT_EQ(readFile(others), "old text of root\n");
    EXPECT_EQ(readFile(own), "old text of nobody\n");
    // After rollback, each file must keep its original owner, the group users and mode 0664.
    for (const auto& [path, owner] : {std::pair{others, uid_t(0)}, std::pair{own, nobody}}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(statOf(path).st_uid, owner);
        EXPECT_EQ(statOf(path).st_gid, users);
        EXPECT_EQ(statOf(path).st_mode & 07777, 0664u);
    }
}
