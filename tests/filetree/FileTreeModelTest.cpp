/*
 * Tests the file tree's node listing and its model against real folders in a temporary directory.
 * Two FileManager subclasses wrap the real disk and are called from the listing queue. One holds
 * listings of chosen paths until they are released, fails chosen paths and drops some dates. The
 * other counts the listings of one folder and can stretch each to a minimum time. The helpers read
 * the rows handed over so far, test whether a node's children are in, set file times and find a
 * row by name. Each test calls setRoot, fetchMore or refreshTree, then waits with QTest::qWaitFor
 * for the listing to come back.
 */
#include "filetree/FileTreeModel.h"
#include "filetree/TreePath.h"
#include "platform/documents/FileManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace korimado;
using korimado::test::TempDir;

namespace {

// The real disk, with listings held back or failed on request; used from the listing queue.
class ScriptedFileManager : public FileManager {
public:
    // Waits while the path is held, then gives POSIX error 13 for a failing path without reading
    // the disk. Otherwise it lists through the base class and, once dropDatesOfUndated was called,
    // clears the date of every entry whose name starts with "undated".
    std::optional<std::vector<DirectoryEntry>> contentsOfDirectory(const QString& path, bool includeHidden,
                                                                   ErrorInfo* error) const override
    {
        std::unique_lock lock(mutex_);
        // Paths are compared as the strings the model passes, not standardized, so hold and fail
        // must use the same spelling the model lists by. The predicate is checked again on each
        // wake-up, so only the release of this path lets the call go on.
        changed_.wait(lock, [&] { return !held_.contains(path); });
        if (failing_.contains(path)) {
            *error = ErrorInfo{QStringLiteral("POSIX"), 13, QStringLiteral("アクセス権がありません。"), {}};
            return std::nullopt;
        }
        // The real listing runs with the lock released, so hold and release from the test thread
        // are not blocked by a disk read.
        lock.unlock();
        auto entries = FileManager::contentsOfDirectory(path, includeHidden, error);
        if (entries && undated_) {
            for (DirectoryEntry& entry : *entries) {
                if (entry.name.startsWith(QStringLiteral("undated"))) entry.attributes.modificationDate.reset();
            }
        }
        return entries;
    }
    void hold(const QString& path)
    {
        std::lock_guard lock(mutex_);
        held_.insert(path);
    }
    // Notifies after the lock is dropped, so a woken listing does not stop at once on the mutex
    // that is still held.
    void release(const QString& path)
    {
        {
            std::lock_guard lock(mutex_);
            held_.remove(path);
        }
        changed_.notify_all();
    }
    // There is no way to clear a failing path, so it fails for the rest of the test.
    void fail(const QString& path)
    {
        std::lock_guard lock(mutex_);
        failing_.insert(path);
    }
    // Atomic because the test thread sets it while the listing queue reads it.
    void dropDatesOfUndated() { undated_ = true; }

private:
    // Mutable so that the const override can lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QSet<QString> held_;
    QSet<QString> failing_;
    std::atomic<bool> undated_{false};
};

// The real disk, counting the listings of one folder, each of which takes at least a given time
// once asked to; used from the listing queue.
class CountingFileManager : public FileManager {
public:
    // Stored standardized, so any spelling of the same folder is counted.
    explicit CountingFileManager(const QString& folder) : folder_(TreePath::standardized(folder)) {}
    std::optional<std::vector<DirectoryEntry>> contentsOfDirectory(const QString& path, bool includeHidden,
                                                                   ErrorInfo* error) const override
    {
        // Listings of other folders are neither counted nor slowed.
        if (TreePath::standardized(path) != folder_) return FileManager::contentsOfDirectory(path, includeHidden, error);
        // Counted before the read starts, so a listing still under way already shows in
        // listings().
        ++listings_;
        QElapsedTimer taken;
        taken.start();
        auto entries = FileManager::contentsOfDirectory(path, includeHidden, error);
        // Pads the listing up to slowMs_ in total. With 700 ms set, a read of 150 ms sleeps
        // another 550 ms. A read of 800 ms leaves rest negative and does not sleep. With the
        // default 0 it never sleeps.
        if (const qint64 rest = slowMs_ - taken.elapsed(); rest > 0) QThread::msleep(static_cast<unsigned long>(rest));
        return entries;
    }
    int listings() const { return listings_; }
    void setSlow(int milliseconds) { slowMs_ = milliseconds; }

private:
    QString folder_;
    // Atomic because it is incremented on the listing queue and read on the test thread.
    mutable std::atomic<int> listings_{0};
    std::atomic<int> slowMs_{0};
};

// Lists only the rows the model has handed over so far, so a folder with pages still to fetch
// gives a shorter list than its children.
QStringList names(const FileTreeModel& model, const QModelIndex& parent = {})
{
    QStringList result;
    for (int row = 0; row < model.rowCount(parent); ++row) result << model.index(row, 0, parent).data().toString();
    return result;
}

// For the root it also needs the model not to be refreshing, because a refresh keeps the old
// children until the new listing is in. For a subfolder, children being present is enough. With no
// root it gives false.
bool loaded(const FileTreeModel& model, const FileTreeNode* node = nullptr)
{
    const FileTreeNode* target = node ? node : model.rootNode();
    return target && target->children.has_value() && (node || !model.isRefreshing());
}

// Sets both the access and modification times to the given seconds. AT_SYMLINK_NOFOLLOW changes a
// link's own times, not its target's. The return value is not checked.
void setTime(const QString& path, qint64 seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Gives the first row with that display name among the rows handed over, or an invalid index if
// there is none.
QModelIndex childNamed(const FileTreeModel& model, const QString& name, const QModelIndex& parent = {})
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == name) return index;
    }
    return {};
}

}  // namespace

// Hidden names are skipped unless asked for, and a link to a folder sorts with the files. Folders
// lead in both name orders. Numbers in names compare by value, so file9 comes before file10.
TEST(FileTreeNode, ListsFoldersFirstInEachOfTheThreeOrders)
{
    TempDir dir;
    for (const char* name : {"b.txt", "A.txt", "file10", "file9", "あ.txt", ".hidden"}) dir.write(name, "x");
    QDir().mkpath(dir.file("z"));
    QDir().mkpath(dir.file(".dotfolder"));
    QDir().mkpath(dir.file("real"));
    ASSERT_TRUE(QFile::link(dir.file("real"), dir.file("c-link")));
    FileManager& files = FileManager::defaultManager();
    auto listed = [&](bool hidden, FileTreeSortOrder order) {
        QStringList result;
        for (const auto& node : FileTreeNode::contents(dir.path(), hidden, order, files)) {
            // A trailing slash marks an expandable node, so the expected lists show which entries
            // count as folders.
            result << node->name() + (node->expandable ? "/" : "");
        }
        return result;
    };
    // A link to a folder is shown as a file, not opened as a folder.
    EXPECT_EQ(listed(false, FileTreeSortOrder::nameAscending),
              (QStringList{"real/", "z/", "A.txt", "b.txt", "c-link", "file9", "file10", "あ.txt"}));
    // Descending reverses the names within each group, but folders still come first.
    EXPECT_EQ(listed(false, FileTreeSortOrder::nameDescending),
              (QStringList{"z/", "real/", "あ.txt", "file10", "file9", "c-link", "b.txt", "A.txt"}));
    EXPECT_TRUE(listed(true, FileTreeSortOrder::nameAscending).contains(".dotfolder/"));
    EXPECT_TRUE(listed(true, FileTreeSortOrder::nameAscending).contains(".hidden"));

    // Under modifiedNewest the folders come first (z at 20, then real at 10). The files follow as
    // b 3000, file10 2000, then A and file9, which tie at 1000 and fall back to name order. あ at
    // 500 and c-link come last.
    setTime(dir.file("b.txt"), 3000);
    setTime(dir.file("A.txt"), 1000);
    setTime(dir.file("file9"), 1000);
    setTime(dir.file("file10"), 2000);
    setTime(dir.file("あ.txt"), 500);
    setTime(dir.file("c-link"), 10);
    setTime(dir.file("real"), 10);
    setTime(dir.file("z"), 20);
    EXPECT_EQ(listed(false, FileTreeSortOrder::modifiedNewest),
              (QStringList{"z/", "real/", "b.txt", "file10", "A.txt", "file9", "あ.txt", "c-link"}))
        << "equal dates by name; a link by its target's date";

    // undated.txt gets the newest time of all, yet it must end up last because this manager drops
    // its date.
    ScriptedFileManager undated;
    undated.dropDatesOfUndated();
    dir.write("undated.txt", "x");
    setTime(dir.file("undated.txt"), 999999);
    const auto nodes = FileTreeNode::contents(dir.path(), false, FileTreeSortOrder::modifiedNewest, undated);
    EXPECT_EQ(nodes.back()->name(), QStringLiteral("undated.txt")) << "no date sorts after every dated file";

    ErrorInfo error;
    // A folder that cannot be listed throws ErrorInfo rather than giving an empty list.
    EXPECT_THROW(FileTreeNode::contents(dir.file("missing"), false, FileTreeSortOrder::nameAscending, files), ErrorInfo);
}

TEST(FileTreeModel, LoadsTheRootThenFoldersWhenAskedAndSaysWhatItShows)
{
    TempDir dir;
    dir.write("root/a.txt", "a");
    QDir().mkpath(dir.file("root/empty"));
    dir.write("root/sub/b.txt", "b");
    QDir().mkpath(dir.file("empty-root"));
    ScriptedFileManager files;
    FileTreeModel model(files);
    EXPECT_EQ(model.rowCount(), 0);

    // A path with ".." and a trailing slash is stored standardized, as dir.file("root").
    model.setRoot(dir.file("root/../root/"));
    EXPECT_EQ(model.rootNode()->url, dir.file("root"));
    // The message says "loading" straight after setRoot, before the background listing comes back.
    EXPECT_EQ(model.message(), FileTreeModel::loadingMessage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model); }, 3000));
    EXPECT_EQ(names(model), (QStringList{"empty", "sub", "a.txt"}));
    EXPECT_EQ(model.message(), FileTreeModel::clickToOpenMessage);

    // A subfolder that is listed but not opened may have children, but it has no rows yet and can
    // be fetched.
    const QModelIndex sub = childNamed(model, "sub");
    EXPECT_TRUE(model.hasChildren(sub));
    EXPECT_EQ(model.rowCount(sub), 0);
    ASSERT_TRUE(model.canFetchMore(sub));
    model.fetchMore(sub);
    // fetchMore marks the load as under way at once, so a second fetch before the listing arrives
    // does nothing.
    EXPECT_FALSE(model.canFetchMore(sub)) << "a load under way is not started twice";
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount(sub) == 1; }, 3000));
    EXPECT_EQ(model.index(0, 0, sub).data(FileTreeModel::urlRole).toString(), dir.file("root/sub/b.txt"));
    EXPECT_EQ(model.parent(model.index(0, 0, sub)), sub);

    const QModelIndex empty = childNamed(model, "empty");
    model.fetchMore(empty);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model, model.node(empty)); }, 3000));
    EXPECT_FALSE(model.hasChildren(empty));
    // The message for an empty folder is kept for an empty root, so opening an empty subfolder
    // leaves the usual prompt in place.
    EXPECT_EQ(model.message(), FileTreeModel::clickToOpenMessage) << "an empty subfolder is not the empty root";

    model.setRoot(dir.file("empty-root"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model); }, 3000));
    EXPECT_EQ(model.message(), FileTreeModel::emptyFolderMessage);
}

TEST(FileTreeModel, HandsALargeFolderOverAPageAtATimeAndRevealsAnItemPastThePage)
{
    TempDir dir;
    // One folder plus pageRows + 7 files is pageRows + 8 entries, one page and eight rows beyond
    // it.
    const int total = FileTreeModel::pageRows + 7;
    QDir().mkpath(dir.file("root/sub"));
    // Five-digit zero padding makes the name order follow the numbers, so `last` is the final row.
    for (int i = 0; i < total; ++i) QFile(dir.file(QStringLiteral("root/f%1.txt").arg(i, 5, 10, QLatin1Char('0')))).open(QIODevice::WriteOnly);
    const QString last = dir.file(QStringLiteral("root/f%1.txt").arg(total - 1, 5, 10, QLatin1Char('0')));
    FileTreeModel model(FileManager::defaultManager());
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setRoot(dir.file("root"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model); }, 5000));
    EXPECT_EQ(model.rowCount(), FileTreeModel::pageRows);
    EXPECT_FALSE(model.index(FileTreeModel::pageRows, 0).isValid());
    ASSERT_TRUE(model.canFetchMore({}));
    model.fetchMore({});
    // The second fetch hands over all the remaining rows at once, the folder sub plus all files,
    // at rows 0 to total.
    EXPECT_EQ(model.rowCount(), total + 1) << "the folder and every file";
    EXPECT_FALSE(model.canFetchMore({}));
    EXPECT_EQ(model.index(total, 0).data(FileTreeModel::urlRole).toString(), last);
    // One rowsInserted for the first page and one for the rest. The second starts at row pageRows.
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), FileTreeModel::pageRows) << "the second page follows the first";

    // The remembered item past the first page gets a row before it is selected.
    QSignalSpy selected(&model, &FileTreeModel::selectRequested);
    // The remembered item sits past the first page, so the model must fetch the pages up to it
    // before it can send a valid index.
    model.setRoot(dir.file("root"), last);
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected.count() == 1; }, 5000));
    const QModelIndex shown = selected.at(0).at(0).value<QModelIndex>();
    ASSERT_TRUE(shown.isValid());
    EXPECT_EQ(shown.data(FileTreeModel::urlRole).toString(), last);
    EXPECT_EQ(model.rowCount(), total + 1);
    EXPECT_EQ(model.parent(shown), QModelIndex());

    // A folder of one entry is handed over whole; an unloaded one still loads when asked.
    dir.write("root/sub/only.txt", "o");
    // Row 0 is sub, since folders sort first.
    const QModelIndex sub = model.index(0, 0);
    ASSERT_TRUE(model.canFetchMore(sub));
    model.fetchMore(sub);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount(sub) == 1; }, 5000));
    EXPECT_FALSE(model.canFetchMore(sub));
}

TEST(FileTreeModel, ShowsTheReasonWhenAFolderCannotBeReadAndListsALinkedRoot)
{
    TempDir dir;
    dir.write("real/a.txt", "a");
    dir.write("real/locked/x.txt", "x");
    ASSERT_TRUE(QFile::link(dir.file("real"), dir.file("alias")));
    ScriptedFileManager files;
    // Failed under the link's spelling, because children of a root reached through a link keep the
    // link path in their urls.
    files.fail(dir.file("alias/locked"));
    FileTreeModel model(files);

    // A root reached through a link is listed through its target, under the link's own path.
    model.setRoot(dir.file("alias"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model); }, 3000));
    EXPECT_EQ(names(model), (QStringList{"locked", "a.txt"}));
    EXPECT_EQ(childNamed(model, "a.txt").data(FileTreeModel::urlRole).toString(), dir.file("alias/a.txt"));

    const QModelIndex locked = childNamed(model, "locked");
    model.fetchMore(locked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model, model.node(locked)); }, 3000));
    EXPECT_EQ(model.rowCount(locked), 0);
    // The message is the prefix followed by the error's description, the text set in the scripted
    // ErrorInfo.
    EXPECT_EQ(model.message(), FileTreeModel::unreadablePrefix + QStringLiteral("アクセス権がありません。"));
    EXPECT_FALSE(model.canFetchMore(locked)) << "not retried until the next refresh";

    // A root that is no folder says so instead of loading for ever.
    for (const QString& root : {dir.file("real/a.txt"), dir.file("missing")}) {
        model.setRoot(root);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.message() != FileTreeModel::loadingMessage; }, 3000));
        EXPECT_TRUE(model.message().startsWith(FileTreeModel::unreadablePrefix)) << model.message().toStdString();
        EXPECT_EQ(model.rowCount(), 0);
    }
}

TEST(FileTreeModel, DropsAListingThatArrivesAfterAnotherRoot)
{
    TempDir dir;
    dir.write("slow/old.txt", "o");
    dir.write("fast/new.txt", "n");
    ScriptedFileManager files;
    // The first root's listing is held, so it cannot come back before the second root is set.
    files.hold(dir.file("slow"));
    FileTreeModel model(files);
    model.setRoot(dir.file("slow"));
    const quint64 first = model.generation();
    model.setRoot(dir.file("fast"));
    // Each setRoot starts a new generation. A listing tagged with an older one is ignored.
    EXPECT_GT(model.generation(), first);
    files.release(dir.file("slow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model); }, 3000));
    // Gives the released, stale listing time to arrive, so the check shows it was dropped, not
    // merely late.
    QTest::qWait(30);
    EXPECT_EQ(names(model), QStringList{"new.txt"});
}

TEST(FileTreeModel, RevealsTheRememberedItemThroughItsFoldersAndKeepsItOnRefresh)
{
    TempDir dir;
    const QString deep = dir.write("root/a/b/deep.txt", "d");
    dir.write("root/a/other.txt", "o");
    // "ab" begins with the same letter as "a". Only folders on the remembered path may be
    // expanded, not every folder whose name matches its start.
    dir.write("root/ab/decoy.txt", "x");
    FileTreeModel model(FileManager::defaultManager());
    QSignalSpy selected(&model, &FileTreeModel::selectRequested);
    QSignalSpy expanded(&model, &FileTreeModel::expandRequested);
    // The "./" in the remembered path must be standardized before it is matched against row urls.
    model.setRoot(dir.file("root"), dir.file("root/a/./b/deep.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected.count() == 1; }, 3000));
    EXPECT_EQ(selected.at(0).at(0).value<QModelIndex>().data(FileTreeModel::urlRole).toString(), deep);
    QStringList opened;
    for (const auto& call : expanded) opened << call.at(0).value<QModelIndex>().data().toString();
    EXPECT_EQ(opened, (QStringList{"a", "b"})) << "only the folders on the way, not the look-alike ab";

    // A refresh keeps the item the user selected, or else the remembered one.
    std::optional<QString> userSelection = dir.file("root/a/other.txt");
    // selectedURL reports what the user has selected. A refresh prefers it over the remembered
    // item.
    model.selectedURL = [&] { return userSelection; };
    model.refreshTree();
    EXPECT_EQ(model.selectionURL(), userSelection);
    // With no user selection, the refresh keeps the item chosen at the last refresh.
    userSelection.reset();
    model.refreshTree();
    EXPECT_EQ(model.selectionURL(), dir.file("root/a/other.txt"));
}

TEST(FileTreeModel, FollowsChangesInTheRootOnlyAndReportsARootThatWent)
{
    TempDir dir;
    dir.write("root/a.txt", "a");
    QDir().mkpath(dir.file("root/sub"));
    FileTreeModel model(FileManager::defaultManager());
    model.setRoot(dir.file("root"), dir.file("root/a.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model); }, 3000));
    ASSERT_TRUE(model.isWatching());

    // Another program adds files in a burst: one refresh, after the quiet, keeping the selection.
    quint64 generation = model.generation();
    dir.write("root/b.txt", "b");
    dir.write("root/c.txt", "c");
    // 100 ms is inside the 0.2 s quiet period, so the two writes have not yet refreshed anything.
    QTest::qWait(100);
    EXPECT_EQ(model.generation(), generation) << "not before 0.2 s of quiet";
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.generation() != generation && loaded(model); }, 3000));
    // Exactly one new generation for two writes: the burst was folded into one refresh.
    EXPECT_EQ(model.generation(), generation + 1);
    EXPECT_EQ(names(model), (QStringList{"sub", "a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(model.selectionURL(), dir.file("root/a.txt"));

    generation = model.generation();
    // Only the root folder is watched. The 400 ms wait is well past the quiet period, so a refresh
    // would have shown.
    dir.write("root/sub/inside.txt", "i");
    QTest::qWait(400);
    EXPECT_EQ(model.generation(), generation) << "a change inside a subfolder does not refresh";

    ASSERT_TRUE(QFile::remove(dir.file("root/b.txt")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.generation() != generation && loaded(model); }, 3000));
    EXPECT_EQ(names(model), (QStringList{"sub", "a.txt", "c.txt"}));

    // The root given a new name, then deleted under a new root.
    ASSERT_TRUE(QFile::rename(dir.file("root"), dir.file("renamed")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rootNode() == nullptr; }, 3000));
    EXPECT_EQ(model.message(), FileTreeModel::rootGoneMessage);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.isWatching());

    model.setRoot(dir.file("renamed"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model); }, 3000));
    ASSERT_TRUE(QDir(dir.file("renamed")).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rootNode() == nullptr; }, 3000));
    EXPECT_EQ(model.message(), FileTreeModel::rootGoneMessage);
    // With no root, refreshTree leaves the model empty rather than loading anything.
    model.refreshTree();  // nothing to refresh
    EXPECT_EQ(model.rootNode(), nullptr);
}

TEST(FileTreeModel, AListingOfARootThatWentIsDroppedUnused)
{
    TempDir dir;
    dir.write("root/sub/x.txt", "x");
    ScriptedFileManager files;
    FileTreeModel model(files);
    model.setRoot(dir.file("root"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model); }, 3000));
    // The held listing is for sub, so it is still pending when the root goes away.
    files.hold(dir.file("root/sub"));
    model.fetchMore(childNamed(model, "sub"));
    ASSERT_TRUE(QFile::rename(dir.file("root"), dir.file("gone")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rootNode() == nullptr; }, 3000));
    // The held listing now finishes for a node that no longer exists.
    files.release(dir.file("root/sub"));
    // Gives the late listing time to arrive. It must not add rows to a model that has no root.
    QTest::qWait(50);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(FileTreeModel, AFolderThatWentWhileListedHasNoChildrenAndRowsKeepTheirOwnFlags)
{
    TempDir dir;
    dir.write("root/sub/inner/x.txt", "x");
    dir.write("root/sub/y.png", "y");
    dir.write("root/a.txt", "a");
    dir.write("root/b.png", "b");
    ScriptedFileManager files;
    FileTreeModel model(files);
    // openableCheck gives a predicate for a listing to use. Here only .txt files can be opened,
    // while folders are always enabled.
    model.openableCheck = [] { return [](const QString& url) { return url.endsWith(QStringLiteral(".txt")); }; };
    model.setRoot(dir.file("root"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model); }, 3000));
    const Qt::ItemFlags opens = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    EXPECT_EQ(model.flags(childNamed(model, "sub")), opens);
    EXPECT_EQ(model.flags(childNamed(model, "a.txt")), opens);
    EXPECT_EQ(model.flags(childNamed(model, "b.png")), Qt::NoItemFlags);
    EXPECT_FALSE(model.hasChildren(childNamed(model, "a.txt")));

    const QModelIndex sub = childNamed(model, "sub");
    model.fetchMore(sub);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount(sub) == 2; }, 3000));
    const QModelIndex inner = childNamed(model, "inner", sub);
    EXPECT_EQ(model.parent(inner), sub);
    EXPECT_EQ(model.node(inner)->url, dir.file("root/sub/inner"));
    EXPECT_EQ(model.flags(childNamed(model, "y.png", sub)), Qt::NoItemFlags);
    // An unlisted folder reports children, so the view still draws its expand arrow.
    EXPECT_TRUE(model.hasChildren(inner)) << "not listed yet, so it may have some";

    // The folder goes while its listing waits: it then has nothing to open, and says so.
    files.hold(dir.file("root/sub/inner"));
    model.fetchMore(inner);
    ASSERT_TRUE(QDir(dir.file("root/sub/inner")).removeRecursively());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    files.release(dir.file("root/sub/inner"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model, model.node(inner)); }, 3000));
    EXPECT_EQ(model.rowCount(inner), 0);
    EXPECT_FALSE(model.hasChildren(inner));
    EXPECT_FALSE(model.canFetchMore(inner));
    // Exactly one dataChanged, for inner only, so the view can drop its expand arrow.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), inner);
    EXPECT_TRUE(model.message().startsWith(FileTreeModel::unreadablePrefix));
    EXPECT_TRUE(model.hasChildren(sub)) << "its parent keeps the rows it has";
}

TEST(FileTreeModel, ARefreshBetweenPagesStartsAgainAndEveryEntryArrivesInOrder)
{
    TempDir dir;
    // Two full pages and three more files. After one fetchMore, two pages are shown and three rows
    // are still to come.
    const int total = 2 * FileTreeModel::pageRows + 3;
    QDir().mkpath(dir.file("root"));
    for (int i = 0; i < total; ++i) QFile(dir.file(QStringLiteral("root/n%1.txt").arg(i))).open(QIODevice::WriteOnly);
    FileTreeModel model(FileManager::defaultManager());
    model.setRoot(dir.file("root"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model); }, 5000));
    model.fetchMore({});
    ASSERT_EQ(model.rowCount(), 2 * FileTreeModel::pageRows);

    // Another file comes between pages: the tree is listed again from its first page.
    QFile(dir.file("root/n-added.txt")).open(QIODevice::WriteOnly);
    const quint64 before = model.generation();
    model.refreshTree();
    // refreshTree returns at once. The old rows stay until the new listing is in.
    EXPECT_EQ(model.rowCount(), 2 * FileTreeModel::pageRows) << "the rows shown stay until the listing is in";
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.generation() > before && loaded(model); }, 5000));
    // The new listing starts again from its first page rather than carrying on from the old page
    // count.
    EXPECT_EQ(model.rowCount(), FileTreeModel::pageRows);
    while (model.canFetchMore({})) model.fetchMore({});

    QStringList expected;
    for (const auto& node : FileTreeNode::contents(dir.file("root"), false, FileTreeSortOrder::nameAscending,
                                                   FileManager::defaultManager()))
        expected << node->name();
    // The extra file added between pages makes total + 1 entries.
    ASSERT_EQ(expected.size(), total + 1);
    EXPECT_EQ(names(model), expected) << "every entry once, in the listing's order";
}

TEST(FileTreeModel, RevealsTheItemChosenWhileTheListingWasUnderWay)
{
    TempDir dir;
    dir.write("root/a.txt", "a");
    const QString later = dir.write("root/sub/later.txt", "l");
    ScriptedFileManager files;
    // The root listing is held, so the selection can change before any row exists.
    files.hold(dir.file("root"));
    FileTreeModel model(files);
    QSignalSpy selected(&model, &FileTreeModel::selectRequested);
    model.setRoot(dir.file("root"), dir.file("root/a.txt"));
    // A selection set while the listing is under way replaces the remembered a.txt.
    model.setSelectionURL(later);
    files.release(dir.file("root"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected.count() == 1; }, 3000));
    EXPECT_EQ(selected.at(0).at(0).value<QModelIndex>().data(FileTreeModel::urlRole).toString(), later);
}

TEST(FileTreeModel, ABusyRootKeepsItsRowsWhileItChangesAndShowsTheLastChangeSoonAfter)
{
    TempDir dir;
    // Twenty thousand entries make each listing long enough that changes can arrive while one is
    // running.
    constexpr int total = 20'000;
    QDir().mkpath(dir.file("root"));
    for (int i = 0; i < total; ++i) {
        const int fd = ::open(QFile::encodeName(dir.file(QStringLiteral("root/f%1.txt").arg(i, 6, 10, QLatin1Char('0')))).constData(),
                              O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    CountingFileManager files(dir.file("root"));
    FileTreeModel model(files);
    model.setRoot(dir.file("root"));
    // This first listing is not slowed, since setSlow is only called after it is in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(model); }, 60000));
    ASSERT_EQ(model.rootNode()->children->size(), size_t(total));

    // A build writes a file every 0.35 s, faster than the folder is listed (as on a busy machine):
    // each change makes the listing before it stale, and the rows listed before stay on screen
    // all along.
    files.setSlow(700);
    constexpr int changes = 8;
    int listingsBeforeLast = 0;
    for (int i = 0; i < changes; ++i) {
        // Read just before the last write. A listing already running was counted when it started,
        // so only listings begun after the last change add to the difference.
        if (i == changes - 1) listingsBeforeLast = files.listings();
        dir.write(QStringLiteral("root/built%1.o").arg(i), "o");
        QElapsedTimer sinceChange;
        sinceChange.start();
        while (sinceChange.elapsed() < 350) {
            // Events are run in 20 ms slices, so the checks below see the model each time it can
            // change.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ASSERT_GT(model.rowCount(), 0) << "after change " << i;
            ASSERT_NE(model.message(), FileTreeModel::loadingMessage);
        }
    }
    const QString last = QStringLiteral("built%1.o").arg(changes - 1);
    const auto shown = [&] {
        // Done when the root is loaded with every original file plus all eight new ones, including
        // the last.
        return loaded(model) && model.rootNode()->children->size() == size_t(total + changes) && childNamed(model, last).isValid();
    };
    ASSERT_TRUE(QTest::qWaitFor(shown, 60000));
    // Soon: the stale listings were dropped, not run one for each change before the last one's.
    EXPECT_LE(files.listings() - listingsBeforeLast, 2) << "listings of the folder begun after its last change";
}
