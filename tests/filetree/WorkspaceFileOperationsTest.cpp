/*
 * Tests WorkspaceFileOperations and the FileManager beneath it against a real temporary disk. Each
 * Workspace holds a temporary folder with a root named w, a FailingFileManager over the real disk,
 * and a WorkspaceFileOperations built on that manager. Tests call validatedName, isInside,
 * destination, createFile, createFolder or move. They then check the returned path and what is on
 * disk, or they use refusal to check the case and message of the WorkspaceFileError that was
 * thrown. The manager's fields inject failures or stage a race before a creation, and its move
 * counter shows whether a call ever reached the disk. The later tests call FileManager directly
 * and use byte-level POSIX calls to prove which file each name reached.
 */
#include "document/TextDocumentSupport.h"
#include "filetree/FileTreeNode.h"
#include "filetree/TreePath.h"
#include "filetree/WorkspaceFileOperations.h"
#include "platform/documents/FileManager.h"
#include "platform/foundation/FilePath.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

using namespace korimado;
using korimado::test::TempDir;

namespace {

// The real disk, with any step made to fail on request.
class FailingFileManager : public FileManager {
public:
    // When nonzero, every moveItem fails with this value as its POSIX code before touching the
    // disk; when zero, the call goes to the real move.
    int moveFailure = 0;
    // Works like moveFailure, but only for createFile; createDirectory has no such switch.
    int createFailure = 0;
    std::function<void(const QString&)> beforeCreate;  // runs just before a creation, to race it
    // Counts every moveItem call, including injected failures, so a test can tell whether an
    // operation reached the manager at all.
    int moves = 0;

    bool moveItem(const QString& source, const QString& destination, ErrorInfo* error) override
    {
        ++moves;
        if (moveFailure) {
            *error = ErrorInfo{QStringLiteral("POSIX"), moveFailure, QStringLiteral("ディスクの空き容量が足りません。"), {}};
            return false;
        }
        return FileManager::moveItem(source, destination, error);
    }
    bool createFile(const QString& path, ErrorInfo* error) override
    {
        // The hook runs before the injected-failure check, so a race is staged even when creation
        // is set to fail.
        if (beforeCreate) beforeCreate(path);
        if (createFailure) {
            *error = ErrorInfo{QStringLiteral("POSIX"), createFailure, QStringLiteral("アクセス権がありません。"), {}};
            return false;
        }
        return FileManager::createFile(path, error);
    }
    bool createDirectory(const QString& path, ErrorInfo* error) override
    {
        // Folder creation shares the race hook, so the planted-link race can be tested for folders
        // as well as files.
        if (beforeCreate) beforeCreate(path);
        return FileManager::createDirectory(path, error);
    }
};

// Runs the operation and returns the refusal it threw; fails the test when it threw none.
template <typename Operation>
WorkspaceFileError refusal(Operation operation)
{
    try {
        operation();
    } catch (const WorkspaceFileError& error) {
        return error;
    }
    // This line is reached only when the operation returned normally. ADD_FAILURE marks the test
    // failed without stopping it, and a placeholder error is returned because the function must
    // return a value.
    ADD_FAILURE() << "no error thrown";
    return WorkspaceFileError::invalidName();
}

struct Workspace {
    TempDir dir;
    // The root is a child w of the temporary folder, so tests can place siblings such as w2 and
    // outside next to it that share its parent but lie outside it.
    QString root = dir.file("w");
    FailingFileManager files;
    // operations is built from files, and declaration order makes files exist first.
    WorkspaceFileOperations operations{files};
    // The root must exist on disk before tests create items in it or resolve containment against
    // it.
    Workspace() { QDir().mkpath(root); }
    QString at(const QString& relative) const { return root + "/" + relative; }
    QString write(const QString& relative, const QByteArray& bytes = "x") const { return dir.write("w/" + relative, bytes); }
    void mkdir(const QString& relative) const { QDir().mkpath(at(relative)); }
};

}  // namespace

TEST(WorkspaceFileOperations, NamesAreTrimmedAndRefusedWhenTheyCouldNotBeOneComponent)
{
    // Surrounding whitespace, including the trailing newline, is trimmed, and the trimmed name is
    // returned.
    EXPECT_EQ(WorkspaceFileOperations::validatedName(QStringLiteral("  メモ.txt \n")), QStringLiteral("メモ.txt"));
    // Only names that are exactly . or .. are refused for their dots, so three dots and a leading
    // dot pass.
    EXPECT_EQ(WorkspaceFileOperations::validatedName(QStringLiteral("...")), QStringLiteral("..."));
    EXPECT_EQ(WorkspaceFileOperations::validatedName(QStringLiteral(".hidden")), QStringLiteral(".hidden"));
    // Each bad name is empty after trimming, or is . or .., or contains a slash, colon, CR, LF or
    // NUL. " .. " shows that trimming happens before the dot check, and every one of these gets
    // the same case and message.
    for (const QString& bad : {QString(), QStringLiteral("   "), QStringLiteral("\t\n"), QStringLiteral("."),
                               QStringLiteral(".."), QStringLiteral(" .. "), QStringLiteral("a/b"), QStringLiteral("a:b"),
                               QStringLiteral("a\nb"), QStringLiteral("a\rb"), QString(QStringLiteral("a")) + QChar(0) + "b"}) {
        const WorkspaceFileError error = refusal([&] { WorkspaceFileOperations::validatedName(bad); });
        EXPECT_EQ(error.errorCase(), WorkspaceFileError::Case::invalidName) << bad.toStdString();
        EXPECT_EQ(error.errorDescription(), QStringLiteral("名前を入力してください。スラッシュ、コロン、改行は使えません。"));
    }
}

TEST(WorkspaceFileOperations, ContainmentComparesWholeComponentsWithLinksFollowed)
{
    Workspace w;
    w.mkdir("inside");
    QDir().mkpath(w.dir.file("w2"));
    QDir().mkpath(w.dir.file("outside"));
    // A root counts as inside itself.
    EXPECT_TRUE(WorkspaceFileOperations::isInside(w.root, w.root));
    // The .. segment is resolved and the trailing slash on the root is ignored before the two
    // paths are compared.
    EXPECT_TRUE(WorkspaceFileOperations::isInside(w.at("inside/../inside/x"), w.root + "/"));
    // Paths are compared by whole components: w2/f starts with the same characters as w, yet it is
    // not under w.
    EXPECT_FALSE(WorkspaceFileOperations::isInside(w.dir.file("w2/f"), w.root)) << "a sibling sharing the prefix";
    EXPECT_FALSE(WorkspaceFileOperations::isInside(w.at("../outside"), w.root));

    // escape links to a real folder outside the root. dangling-out and dangling-in are relative
    // links with missing targets; the first leads out of the root and the second stays in it.
    ASSERT_TRUE(QFile::link(w.dir.file("outside"), w.at("escape")));
    ASSERT_TRUE(QFile::link("../outside/nowhere", w.at("dangling-out")));
    ASSERT_TRUE(QFile::link("inside/nowhere", w.at("dangling-in")));
    EXPECT_FALSE(WorkspaceFileOperations::isInside(w.at("escape"), w.root));
    EXPECT_FALSE(WorkspaceFileOperations::isInside(w.at("escape/f"), w.root));
    // A dangling link is judged by where its target would be, not by where the link itself sits.
    EXPECT_FALSE(WorkspaceFileOperations::isInside(w.at("dangling-out"), w.root));
    EXPECT_TRUE(WorkspaceFileOperations::isInside(w.at("dangling-in"), w.root));

    // A root reached through a link is the same folder as its target.
    ASSERT_TRUE(QFile::link(w.root, w.dir.file("alias")));
    // Both arguments are resolved, so a root reached through the alias contains its target's
    // children, and a path through the alias lies inside the real root.
    EXPECT_TRUE(WorkspaceFileOperations::isInside(w.at("inside"), w.dir.file("alias")));
    EXPECT_TRUE(WorkspaceFileOperations::isInside(w.dir.file("alias/inside"), w.root));
}

TEST(WorkspaceFileOperations, NewItemsNeverReplaceAnythingNorFollowADanglingLink)
{
    Workspace w;
    w.mkdir("sub");
    // The parent here is sub while the root is w.root. The name is trimmed, and the new file is
    // empty.
    const QString made = w.operations.createFile(w.at("sub"), QStringLiteral(" 新規.txt "), w.root);
    EXPECT_EQ(made, w.at("sub/新規.txt"));
    EXPECT_TRUE(QFileInfo(made).isFile());
    EXPECT_EQ(QFileInfo(made).size(), 0);
    EXPECT_EQ(w.operations.createFolder(w.root, QStringLiteral("フォルダ"), w.root), w.at("フォルダ"));
    EXPECT_TRUE(QFileInfo(w.at("フォルダ")).isDir());

    w.write("sub/名称未設定.txt", "keep");
    // An existing file of the same name is refused, and its contents stay as they were.
    WorkspaceFileError error = refusal([&] { w.operations.createFile(w.at("sub"), QStringLiteral("名称未設定.txt"), w.root); });
    EXPECT_EQ(error.errorDescription(), QStringLiteral("「名称未設定.txt」はすでに存在します。上書きはしていません。"));
    EXPECT_EQ(test::readFile(w.at("sub/名称未設定.txt")), "keep");

    // A dangling link pointing out of the root: creating through it would write outside.
    ASSERT_TRUE(QFile::link(w.dir.file("victim.txt"), w.at("trap.txt")));
    // The link has no target, yet it still counts as an existing destination, and its target
    // outside the root is never created.
    error = refusal([&] { w.operations.createFile(w.root, QStringLiteral("trap.txt"), w.root); });
    EXPECT_EQ(error.errorCase(), WorkspaceFileError::Case::destinationExists);
    EXPECT_FALSE(QFileInfo::exists(w.dir.file("victim.txt")));

    // The same when the link appears between the check and the creation.
    w.files.beforeCreate = [&](const QString& path) { QFile::link(w.dir.file("victim2.txt"), path); };
    error = refusal([&] { w.operations.createFile(w.root, QStringLiteral("race.txt"), w.root); });
    EXPECT_EQ(error.errorDescription(), QStringLiteral("「race.txt」はすでに存在します。上書きはしていません。"));
    EXPECT_FALSE(QFileInfo::exists(w.dir.file("victim2.txt")));
    // The hook is still set, so folder creation meets the same planted link.
    error = refusal([&] { w.operations.createFolder(w.root, QStringLiteral("race-folder"), w.root); });
    EXPECT_EQ(error.errorCase(), WorkspaceFileError::Case::destinationExists);
    // The hook is cleared so that the createFailure check below does not also meet a planted link.
    w.files.beforeCreate = nullptr;

    w.files.createFailure = EACCES;
    // An injected EACCES comes back prefixed with the file-creation sentence.
    error = refusal([&] { w.operations.createFile(w.root, QStringLiteral("denied.txt"), w.root); });
    EXPECT_EQ(error.errorDescription(), QStringLiteral("ファイルを作成できませんでした。アクセス権がありません。"));
}

TEST(WorkspaceFileOperations, NewItemsAreRefusedOutsideTheRootOrInAFileInThatOrder)
{
    Workspace w;
    w.write("file.txt");
    QDir().mkpath(w.dir.file("outside"));
    ASSERT_TRUE(QFile::link(w.dir.file("outside"), w.at("escape")));
    // destination does the checks used before creating an item; a parent outside the root is
    // refused.
    EXPECT_EQ(refusal([&] { w.operations.destination(w.dir.file("outside"), QStringLiteral("a"), w.root); }).errorCase(),
              WorkspaceFileError::Case::outsideWorkspace);
    // The parent is inside the root as written, but it is a link leading out, so it is refused
    // once resolved.
    EXPECT_EQ(refusal([&] { w.operations.createFile(w.at("escape"), QStringLiteral("a"), w.root); }).errorCase(),
              WorkspaceFileError::Case::outsideWorkspace);
    // Outside before a bad name; not a folder before a bad name.
    EXPECT_EQ(refusal([&] { w.operations.destination(w.dir.file("outside"), QStringLiteral("a/b"), w.root); }).errorCase(),
              WorkspaceFileError::Case::outsideWorkspace);
    // A file given as the parent, together with an invalid name, reports that the parent is not a
    // folder, so the folder check runs before name validation.
    const WorkspaceFileError notFolder = refusal([&] { w.operations.destination(w.at("file.txt"), QStringLiteral(":"), w.root); });
    EXPECT_EQ(notFolder.errorDescription(), QStringLiteral("「file.txt」はフォルダではありません。"));
    // With a valid parent, the name check is what decides.
    EXPECT_EQ(refusal([&] { w.operations.destination(w.root, QStringLiteral(".."), w.root); }).errorCase(),
              WorkspaceFileError::Case::invalidName);
    // None of the refused calls created anything outside the root.
    EXPECT_FALSE(QFileInfo::exists(w.dir.file("outside/a")));
}

TEST(WorkspaceFileOperations, RenamesAndMovesStayInsideAndNeverOverwrite)
{
    Workspace w;
    w.write("src/a/b.txt", "b");
    w.write("other/b.txt", "other");
    w.mkdir("dest");

    // A move with a name renames the item, and the name is trimmed. A folder moves with everything
    // in it, and the new path is returned.
    EXPECT_EQ(w.operations.move(w.at("src"), w.root, QStringLiteral(" lib "), w.root), w.at("lib"));
    EXPECT_TRUE(QFileInfo::exists(w.at("lib/a/b.txt")));
    // With std::nullopt as the name, the item keeps its own name in the new folder.
    EXPECT_EQ(w.operations.move(w.at("lib/a/b.txt"), w.at("dest"), std::nullopt, w.root), w.at("dest/b.txt"));

    // Same name, same place: returned at once, nothing touched.
    const int moves = w.files.moves;
    EXPECT_EQ(w.operations.move(w.at("dest/b.txt"), w.at("dest"), QStringLiteral("b.txt"), w.root), w.at("dest/b.txt"));
    // Paths are normalized before the comparison, so dest/./b.txt into dest/ counts as the same
    // place.
    EXPECT_EQ(w.operations.move(w.at("dest/./b.txt"), w.at("dest/"), std::nullopt, w.root), w.at("dest/b.txt"));
    // An unchanged counter proves that neither call reached moveItem.
    EXPECT_EQ(w.files.moves, moves);

    // A file of the same name in the target folder is refused, and both files keep their contents.
    const WorkspaceFileError exists = refusal([&] { w.operations.move(w.at("dest/b.txt"), w.at("other"), std::nullopt, w.root); });
    EXPECT_EQ(exists.errorDescription(), QStringLiteral("「b.txt」はすでに存在します。上書きはしていません。"));
    EXPECT_EQ(test::readFile(w.at("other/b.txt")), "other");
    EXPECT_EQ(test::readFile(w.at("dest/b.txt")), "b");

    // A dangling link at the destination is an item too, never replaced.
    ASSERT_TRUE(QFile::link(w.dir.file("nowhere"), w.at("other/c.txt")));
    // Renaming onto other/c.txt is refused because the dangling link there counts as an existing
    // item, and the link survives.
    EXPECT_EQ(refusal([&] { w.operations.move(w.at("dest/b.txt"), w.at("other"), QStringLiteral("c.txt"), w.root); }).errorCase(),
              WorkspaceFileError::Case::destinationExists);
    EXPECT_TRUE(QFileInfo(w.at("other/c.txt")).isSymLink());

    // The source is missing and / is an invalid name; the missing source is the error reported.
    const WorkspaceFileError missing = refusal([&] { w.operations.move(w.at("gone.txt"), w.root, QStringLiteral("/"), w.root); });
    EXPECT_EQ(missing.errorDescription(), QStringLiteral("「gone.txt」が見つかりません。ツリーを更新してください。"))
        << "a missing source is reported before a bad name";
    // The temporary folder is the root's parent, so moving into it leaves the workspace.
    EXPECT_EQ(refusal([&] { w.operations.move(w.at("dest/b.txt"), w.dir.path(), std::nullopt, w.root); }).errorDescription(),
              QStringLiteral("開いているフォルダの外へは移動できません。"));
    // A file given as the destination folder is refused as not a directory.
    EXPECT_EQ(refusal([&] { w.operations.move(w.at("dest/b.txt"), w.at("other/b.txt"), std::nullopt, w.root); }).errorCase(),
              WorkspaceFileError::Case::notDirectory);
}

TEST(WorkspaceFileOperations, FoldersCannotMoveIntoThemselvesAndTheRootCannotMove)
{
    Workspace w;
    w.write("a/b/c/f.txt");
    // Moving a folder into itself or into any of its descendants is refused.
    for (const QString& into : {w.at("a"), w.at("a/b"), w.at("a/b/c")}) {
        const WorkspaceFileError error = refusal([&] { w.operations.move(w.at("a"), into, std::nullopt, w.root); });
        EXPECT_EQ(error.errorDescription(), QStringLiteral("フォルダをそのフォルダ自身の中へ移動できません。")) << into.toStdString();
    }
    // Into a sibling whose name only starts the same is fine.
    w.mkdir("ab");
    // ab shares a's first letter but is a sibling, so the move succeeds and yields ab/a.
    EXPECT_EQ(w.operations.move(w.at("a"), w.at("ab"), std::nullopt, w.root), w.at("ab/a"));

    // Even renaming the root in place is refused.
    EXPECT_EQ(refusal([&] { w.operations.move(w.root, w.root, QStringLiteral("x"), w.root); }).errorCase(),
              WorkspaceFileError::Case::rootOperation);
    ASSERT_TRUE(QFile::link(w.root, w.at("self")));
    // self is a link to the root, and moving it is refused with the root-operation message.
    const WorkspaceFileError root = refusal([&] { w.operations.move(w.at("self"), w.at("ab"), std::nullopt, w.root); });
    EXPECT_EQ(root.errorDescription(), QStringLiteral("開いているフォルダ自体の名前変更や移動はできません。"));
}

TEST(WorkspaceFileOperations, LinksLeadingOutsideCanNeitherMoveNorBeRenamed)
{
    Workspace w;
    QDir().mkpath(w.dir.file("outside"));
    w.mkdir("dest");
    ASSERT_TRUE(QFile::link(w.dir.file("outside"), w.at("escape")));
    ASSERT_TRUE(QFile::link(w.dir.file("outside/none"), w.at("dangling")));
    // Both a live link and a dangling link that lead out are refused, whether renamed in place or
    // moved into dest, even though the links themselves sit inside the root.
    for (const QString& link : {w.at("escape"), w.at("dangling")}) {
        EXPECT_EQ(refusal([&] { w.operations.move(link, w.root, QStringLiteral("renamed"), w.root); }).errorCase(),
                  WorkspaceFileError::Case::outsideWorkspace);
        EXPECT_EQ(refusal([&] { w.operations.move(link, w.at("dest"), std::nullopt, w.root); }).errorCase(),
                  WorkspaceFileError::Case::outsideWorkspace);
    }
    // Moving into a folder through a link that leaves the root is refused too.
    w.write("f.txt");
    // Here the destination folder is the link that leads out; the file stays where it was.
    EXPECT_EQ(refusal([&] { w.operations.move(w.at("f.txt"), w.at("escape"), std::nullopt, w.root); }).errorCase(),
              WorkspaceFileError::Case::outsideWorkspace);
    EXPECT_TRUE(QFileInfo::exists(w.at("f.txt")));

    // A link that stays inside moves as a link.
    ASSERT_TRUE(QFile::link("dest", w.at("inner-link")));
    // A link whose target is inside the root can be moved and renamed, and it is still a symlink
    // afterwards, so the link was moved rather than its target.
    EXPECT_EQ(w.operations.move(w.at("inner-link"), w.root, QStringLiteral("renamed-link"), w.root), w.at("renamed-link"));
    EXPECT_TRUE(QFileInfo(w.at("renamed-link")).isSymLink());
}

TEST(WorkspaceFileOperations, AFailedMoveIsReportedWithItsReasonAndChangesNothing)
{
    Workspace w;
    w.write("f.txt", "f");
    w.mkdir("dest");
    w.files.moveFailure = ENOSPC;
    const WorkspaceFileError error = refusal([&] { w.operations.move(w.at("f.txt"), w.at("dest"), std::nullopt, w.root); });
    EXPECT_EQ(error.errorCase(), WorkspaceFileError::Case::operationFailed);
    // The move sentence is followed by the injected reason, and the file's contents are unchanged.
    EXPECT_EQ(error.errorDescription(), QStringLiteral("移動できませんでした。ディスクの空き容量が足りません。"));
    EXPECT_EQ(test::readFile(w.at("f.txt")), "f");
}

TEST(FileManager, MovesRefuseExistingDestinationsAndCreationsRefuseLinks)
{
    TempDir dir;
    FileManager& files = FileManager::defaultManager();
    const QString a = dir.write("a.txt", "a");
    const QString b = dir.write("b.txt", "b");
    ErrorInfo error;
    // moveItem fails with EEXIST rather than replacing an existing file, and b keeps its contents.
    EXPECT_FALSE(files.moveItem(a, b, &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(test::readFile(b), "b");
    ASSERT_TRUE(QFile::link(dir.file("missing"), dir.file("dangling")));
    // A dangling link counts as an existing item, and it is not a directory.
    EXPECT_TRUE(files.itemExists(dir.file("dangling")));
    EXPECT_FALSE(files.attributes(dir.file("dangling")).isDirectory);
    // Neither kind of creation goes through the dangling link, so its missing target is never
    // made.
    EXPECT_FALSE(files.createFile(dir.file("dangling"), &error));
    EXPECT_FALSE(files.createDirectory(dir.file("dangling"), &error));
    EXPECT_FALSE(QFileInfo::exists(dir.file("missing")));

    // Folders move whole; their contents come along.
    dir.write("tree/x/y.txt", "y");
    EXPECT_TRUE(files.moveItem(dir.file("tree"), dir.file("moved"), &error));
    EXPECT_EQ(test::readFile(dir.file("moved/x/y.txt")), "y");
}

TEST(FileManager, TrashesIntoTheTestsOwnFreedesktopTrash)
{
    // The test main points HOME and XDG_DATA_HOME at temporary folders: this is not the user's trash.
    const QString dataHome = test::testDataHome();
    // These guards ensure that trashItem below works on the test's own data folder and not on a
    // real trash.
    ASSERT_FALSE(dataHome.isEmpty());
    ASSERT_TRUE(dataHome.startsWith(QDir::tempPath()));
    TempDir dir;
    const QString doomed = dir.write("doomed.txt", "bye");
    ErrorInfo error;
    if (!FileManager::defaultManager().trashItem(doomed, &error)) {
        // The test is skipped, not failed, where the file system offers no trash.
        GTEST_SKIP() << "no trash on this file system: " << error.debugDescription().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(doomed));
    // Trashing a path that is already gone fails.
    EXPECT_FALSE(FileManager::defaultManager().trashItem(doomed, &error));
}

namespace {

// A file under a name given as bytes; returns its path as the program spells it.
QString writeByBytes(const QString& folder, const QByteArray& name, const QByteArray& bytes)
{
    // The path is built from bytes, so the raw name is never decoded on the way to the disk.
    const QByteArray path = encodedFileName(folder) + '/' + name;
    // O_EXCL makes creation fail if the name already exists, so each name has to reach a distinct
    // file.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    EXPECT_GE(fd, 0) << path.toStdString();
    EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
    return decodedFileName(path);
}

QByteArray contentsByBytes(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    // The placeholder text differs from every file's contents, since those contents are the file
    // names.
    if (fd < 0) return "(missing)";
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // At most 256 bytes are read, which is enough for these short contents; a failed read gives an
    // empty array.
    return QByteArray(buffer, got < 0 ? 0 : qsizetype(got));
}

}  // namespace

TEST(FileManager, NamesThatAreNotUtf8AreListedRenamedAndTrashedAsTheirOwnFiles)
{
    Workspace w;
    const QByteArray latin = "bad\xff.txt";
    const QByteArray replacement = "bad\xef\xbf\xbd.txt";  // U+FFFD as written, a valid name
    const QByteArray shiftJisA = "\x82\xa0.txt";           // two Shift JIS names that decode alike lossily
    const QByteArray shiftJisI = "\x82\xa2.txt";
    // Each file holds its own name's bytes, so reading a file shows which name reached it.
    for (const QByteArray& name : {latin, replacement, shiftJisA, shiftJisI}) writeByBytes(w.root, name, name);

    ErrorInfo error;
    const auto entries = w.files.contentsOfDirectory(w.root, false, &error);
    ASSERT_TRUE(entries.has_value());
    QSet<QByteArray> listed;
    for (const DirectoryEntry& entry : *entries) {
        // Encoding a listed name again must give back the exact bytes it was created with.
        const QByteArray bytes = encodedFileName(entry.name);
        listed.insert(bytes);
        // Each listed name leads to its own file.
        EXPECT_EQ(contentsByBytes(encodedFileName(w.root) + '/' + bytes), bytes);
    }
    // All four names are listed as distinct; none merge with a look-alike.
    EXPECT_EQ(listed, (QSet<QByteArray>{latin, replacement, shiftJisA, shiftJisI}));
    QSet<QString> urls;
    for (const auto& node : FileTreeNode::contents(w.root, false, FileTreeSortOrder::nameAscending, w.files)) {
        urls.insert(node->url);
        // Each tree row has its own URL, and each URL can be opened as text.
        EXPECT_TRUE(TextDocumentSupport::canOpen(node->url, {}, {})) << node->url.toStdString();
    }
    EXPECT_EQ(urls.size(), 4);

    // Renaming the row of bad\xff.txt renames that file, not its look-alike.
    const QString latinPath = w.root + "/" + decodedFileName(latin);
    // The path is spelled through decodedFileName, and the move has to map it back to exactly the
    // latin bytes.
    const QString renamed = w.operations.move(latinPath, w.root, QStringLiteral("renamed.txt"), w.root);
    EXPECT_EQ(contentsByBytes(encodedFileName(renamed)), latin);
    // The file named with the replacement character is left untouched.
    EXPECT_EQ(contentsByBytes(encodedFileName(w.root) + '/' + replacement), replacement);
    // And a name that is not UTF-8 can be given back.
    const QString back = w.operations.move(renamed, w.root, decodedFileName(shiftJisA).replace(".txt", "-2.txt"), w.root);
    EXPECT_EQ(encodedFileName(back), encodedFileName(w.root) + "/\x82\xa0-2.txt");

    // Trashing one Shift JIS name takes that file and leaves the other.
    ASSERT_TRUE(w.files.trashItem(w.root + "/" + decodedFileName(shiftJisA), &error)) << error.debugDescription().toStdString();
    EXPECT_EQ(contentsByBytes(encodedFileName(w.root) + '/' + shiftJisA), "(missing)");
    EXPECT_EQ(contentsByBytes(encodedFileName(w.root) + '/' + shiftJisI), shiftJisI);
    // The test trash follows the freedesktop layout: items go under files and their records under
    // info.
    const QByteArray trash = encodedFileName(test::testDataHome()) + "/Trash";
    // The test main's removal of its folder goes by decoded names and cannot remove these.
    struct TrashCleanup {
        QByteArray trash;
        QByteArray name;
        ~TrashCleanup()
        {
            // Both the first trashed copy and the second one, stored with a .2 suffix, are removed
            // whenever the test ends.
            for (const QByteArray& trashed : {name, name + ".2"}) {
                ::unlink((trash + "/files/" + trashed).constData());
                ::unlink((trash + "/info/" + trashed + ".trashinfo").constData());
            }
        }
    } cleanup{trash, shiftJisA};
    EXPECT_EQ(contentsByBytes(trash + "/files/" + shiftJisA), shiftJisA);
    const QByteArray info = contentsByBytes(trash + "/info/" + shiftJisA + ".trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=/")) << info.toStdString();
    // The trashinfo Path is absolute and gives the name's raw bytes percent-encoded.
    EXPECT_TRUE(info.contains("/%82%A0.txt\nDeletionDate=")) << info.toStdString();
    // A second item of the same name goes beside it, not over it.
    writeByBytes(w.root, shiftJisA, "again");
    ASSERT_TRUE(w.files.trashItem(w.root + "/" + decodedFileName(shiftJisA), &error));
    EXPECT_EQ(contentsByBytes(trash + "/files/" + shiftJisA), shiftJisA);
    // The second item of the same name is stored beside the first with .2 added, and the first is
    // left unchanged.
    EXPECT_EQ(contentsByBytes(trash + "/files/" + shiftJisA + ".2"), "again");
}
