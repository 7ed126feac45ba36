// The walk over a tree: without links followed, no folder or file can be reached twice, so folders
// are listed on every core as well as files searched, each into its own place in a tree of the
// folders; the walk's thread then reads the tree in traversal order, and the result is the one
// the one-thread walk gives.
#include "search/folder/FolderSearchWalk.h"

#include "platform/foundation/FilePath.h"
#include "search/folder/FolderApplyTemporaries.h"
#include "search/folder/FolderSearchPaths.h"

#include <algorithm>
#include <limits>

namespace korimado {

// What one entry has to tell: a skip, or a file with hits or an error. A skip is kept as the
// result keeps it, since most files of a tree of binaries are skipped.
struct FolderSearchWalk::TreeOutcome {
    FolderSkippedFile skipped;
    std::shared_ptr<FileJob> job;
};

// One folder's outcomes in listing order, and its subfolders.
struct FolderSearchWalk::TreeFolder {
    QString path;            // links resolved
    QString relativeFolder;  // empty for the root
    bool unreadable = false;
    // Its listing and its batches not yet done; its outcomes and subfolders are whole at none.
    std::atomic<qsizetype> unfinished{1};
    // One place for each skip and file of the listing; none where a file had nothing to tell.
    std::vector<std::unique_ptr<TreeOutcome>> outcomes;
    std::vector<std::unique_ptr<TreeFolder>> children;  // ascending: entered last first
};

// A file of a listing not yet searched: kept small, since listings run ahead of the searches.
struct FolderSearchWalk::TreeFile {
    qsizetype slot = 0;
    QString name;                   // of a listed regular file
    std::shared_ptr<FileJob> made;  // of any other: path, relative path and attributes
};

class FolderSearchWalk::TreeSink final : public EntrySink {
public:
    TreeSink(const FolderSearchWalk& walk, TreeFolder& folder, std::vector<TreeFile>& files)
        : walk_(walk), folder_(folder), files_(files)
    {
    }

    qsizetype visited = 0;

    void skip(QString relativePath, const QString& reason) override
    {
        folder_.outcomes.push_back(std::make_unique<TreeOutcome>(TreeOutcome{{std::move(relativePath), reason}, {}}));
    }

    void folder(QString path, bool resolved) override
    {
        if (!resolved) path = walk_.fileSystem_.resolvedPath(path).value_or(standardizedPath(path));
        if (!FolderSearchPaths::isInside(path, walk_.root_)) return;
        auto child = std::make_unique<TreeFolder>();
        child->relativeFolder = FolderSearchPaths::relativePath(path, walk_.root_);
        child->path = std::move(path);
        folder_.children.push_back(std::move(child));
    }

    void file(QString name, QString path, QString relativePath, const std::optional<FolderEntryAttributes>& attributes) override
    {
        ++visited;
        TreeFile file;
        if (path.isNull()) {
            file.name = std::move(name);
        } else {
            if (attributes && attributes->fileSize.value_or(std::numeric_limits<qint64>::max()) > walk_.options_.maximumFileBytes) {
                skip(std::move(relativePath), FolderSkipReason::tooLarge);
                return;
            }
            file.made = std::make_shared<FileJob>();
            file.made->path = std::move(path);
            file.made->entryRelativePath = std::move(relativePath);
            file.made->attributesRead = attributes.has_value();
            if (attributes) file.made->attributes = *attributes;
        }
        file.slot = qsizetype(folder_.outcomes.size());
        folder_.outcomes.emplace_back();
        files_.push_back(std::move(file));
    }

private:
    const FolderSearchWalk& walk_;
    TreeFolder& folder_;
    std::vector<TreeFile>& files_;
};

void FolderSearchWalk::runTree()
{
    auto root = std::make_unique<TreeFolder>();
    root->path = root_;
    startTreeTask();
    pool_->async([this, folder = root.get()] { listTreeFolder(*folder); });
    // Traversal order: a folder's own entries, then its subfolders last first, each whole. Each
    // folder is taken as soon as it is done, while the workers go on with the others.
    try {
        mergeTree(*root);
    } catch (...) {
        // The tasks still on their way hold folders of the tree: they end at once, and the tree
        // goes only after them.
        treeStopping_ = true;
        waitForTreeTasks();
        throw;
    }
    waitForTreeTasks();
}

void FolderSearchWalk::mergeTree(TreeFolder& root)
{
    std::vector<TreeFolder*> stack{&root};
    while (!stack.empty()) {
        TreeFolder* folder = stack.back();
        stack.pop_back();
        if (folder->unfinished.load() != 0) {
            std::unique_lock lock(treeMutex_);
            treeAwaited_ = folder;
            treeIdle_.wait(lock, [folder] { return folder->unfinished.load() == 0; });
            treeAwaited_ = nullptr;
        }
        if (folder->unreadable)
            addSkipped(FolderSearchPaths::relativePath(folder->path, root_), FolderSkipReason::unreadableFolder);
        for (const std::unique_ptr<TreeOutcome>& outcome : folder->outcomes) {
            if (!outcome) continue;
            if (outcome->job) report(*outcome->job);
            else addSkipped(std::move(outcome->skipped.path), outcome->skipped.reason);
        }
        std::vector<std::unique_ptr<TreeOutcome>>().swap(folder->outcomes);
        for (const std::unique_ptr<TreeFolder>& child : folder->children) stack.push_back(child.get());
    }
}

void FolderSearchWalk::waitForTreeTasks()
{
    std::unique_lock lock(treeMutex_);
    treeIdle_.wait(lock, [this] { return treeTasks_.load() == 0; });
}

void FolderSearchWalk::finishTreeFolderPart(TreeFolder& folder)
{
    if (folder.unfinished.fetch_sub(1) != 1) return;
    // Under the lock, so that the walk cannot miss the wake between its look and its wait.
    const std::lock_guard lock(treeMutex_);
    if (treeAwaited_ == &folder) treeIdle_.notify_all();
}

void FolderSearchWalk::startTreeTask()
{
    treeTasks_.fetch_add(1);
}

void FolderSearchWalk::finishTreeTask()
{
    if (treeTasks_.fetch_sub(1) != 1) return;
    const std::lock_guard lock(treeMutex_);
    treeIdle_.notify_all();
}

void FolderSearchWalk::listTreeFolder(TreeFolder& folder)
{
    if (treeStopping_) {
        finishTreeFolderPart(folder);
        finishTreeTask();
        return;
    }
    std::vector<TreeFile> files;
    TreeSink sink(*this, folder, files);
    try {
        checkCancelled();
        FolderListings::Listing listing = FolderListings::sortedListing(fileSystem_, folder.path);
        if (!listing) {
            folder.unreadable = true;
        } else {
            // The sweep takes out every temporary and removes those of ended runs.
            if (std::any_of(listing->begin(), listing->end(),
                            [](const FolderListingEntry& e) { return FolderApplyTemporaries::isTemporaryName(e.name); }))
                FolderApplyTemporaries::sweep(folder.path, *listing, fileSystem_);
            for (FolderListingEntry& e : *listing) examineEntry(folder.path, folder.relativeFolder, e, sink);
        }
    } catch (...) {
        auto job = std::make_shared<FileJob>();
        job->error = std::current_exception();
        folder.outcomes.push_back(std::make_unique<TreeOutcome>(TreeOutcome{{}, std::move(job)}));
    }
    if (sink.visited > 0) {
        const std::lock_guard lock(treeMutex_);
        result_.visitedFileCount += sink.visited;
    }
    // Subfolders first, so that every core soon has folders to list.
    for (const std::unique_ptr<TreeFolder>& child : folder.children) {
        startTreeTask();
        pool_->async([this, child = child.get()] { listTreeFolder(*child); });
    }
    std::vector<TreeFile> first;
    for (qsizetype start = 0; start < qsizetype(files.size()); start += batchFiles) {
        const auto from = files.begin() + start;
        const auto to = files.begin() + std::min<qsizetype>(start + batchFiles, qsizetype(files.size()));
        std::vector<TreeFile> batch(std::make_move_iterator(from), std::make_move_iterator(to));
        startTreeTask();
        folder.unfinished.fetch_add(1);
        if (start == 0) {
            first = std::move(batch);
            continue;
        }
        pool_->async([this, &folder, batch = std::move(batch)]() mutable { searchTreeFiles(folder, batch); });
    }
    files = {};
    finishTreeFolderPart(folder);
    if (!first.empty()) searchTreeFiles(folder, first);
    finishTreeTask();
}

void FolderSearchWalk::searchTreeFiles(TreeFolder& folder, std::vector<TreeFile>& files)
{
    if (treeStopping_) {
        finishTreeFolderPart(folder);
        finishTreeTask();
        return;
    }
    // Counted by the batch, and into the result once at its end: the walk's lock taken per file
    // kept the workers waiting for each other.
    struct Counts {
        std::mutex mutex;  // a file handed to the large-file thread is counted there
        qsizetype visited = 0;
        std::vector<std::pair<quint64, quint64>> names;
    };
    auto counts = std::make_shared<Counts>();
    auto done = std::make_shared<BatchDone>();
    done->remaining = qsizetype(files.size());
    done->eachFile = [&folder, counts](const std::shared_ptr<FileJob>& job) {
        {
            const std::lock_guard lock(counts->mutex);
            count(*job, counts->visited, counts->names);
        }
        // Only what is to be told stays until the end.
        std::unique_ptr<TreeOutcome>& outcome = folder.outcomes[size_t(job->slot)];
        if (job->error || (!job->skipReason && !job->hits.isEmpty())) {
            outcome = std::make_unique<TreeOutcome>(TreeOutcome{{}, job});
        } else if (job->skipReason) {
            QString path = job->entryRelativePath.isNull() ? job->relativePath() : std::move(job->entryRelativePath);
            outcome = std::make_unique<TreeOutcome>(TreeOutcome{{std::move(path), *job->skipReason}, {}});
        }
    };
    done->whenDone = [this, &folder, counts] {
        {
            const std::lock_guard lock(treeMutex_);
            result_.visitedFileCount += counts->visited;
            namesReached_.insert(namesReached_.end(), counts->names.begin(), counts->names.end());
        }
        finishTreeFolderPart(folder);
        finishTreeTask();
    };
    const FileContext context = fileContext();
    for (TreeFile& file : files) {
        std::shared_ptr<FileJob> job = std::move(file.made);
        if (!job) {
            job = std::make_shared<FileJob>();
            job->folder = folder.path;
            job->relativeFolder = folder.relativeFolder;
            job->name = std::move(file.name);
        }
        job->slot = file.slot;
        searchFile(job, context, done);
    }
}

}  // namespace korimado
