#pragma once

#include "document/TextFormat.h"
#include "platform/foundation/DispatchQueue.h"
#include "search/folder/FolderBytePrefilter.h"
#include "search/folder/FolderFileDeadlines.h"
#include "search/folder/FolderFileSystem.h"
#include "search/folder/FolderGlob.h"
#include "search/folder/FolderListings.h"
#include "search/folder/FolderSearchOptions.h"
#include "search/folder/FolderSearchResult.h"
#include "search/engine/SearchCancellationToken.h"
#include "search/engine/SearchRequest.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <map>
#include <vector>

namespace korimado {

// One folder search: the depth-first walk with its two visited sets, the entry tests and the
// search of each file that survives them. Without links followed, folders are listed on the
// workers too and the outcomes are taken in traversal order (FolderSearchWalkTree.cpp); with
// them, the walk's thread lists each folder in turn, since a folder or file reached twice is
// told by the order in which the walk meets it.
class FolderSearchWalk {
public:
    // bytesFirst: files are first looked at as bytes (FolderBytePrefilter); without it every file
    // is decoded, which gives the same result more slowly.
    FolderSearchWalk(const SearchRequest& request, const FolderSearchOptions& options,
                     const SearchCancellationToken* cancellation, FolderFileSystem& fileSystem, bool bytesFirst = true);

    // Throws FolderSearchError (invalidRoot, cancelled) and SearchEngineError.
    FolderSearchResult run(const QString& rootURL);

    // The root as the search takes it: absolute, standardised, links resolved; none when it is
    // blank, relative, missing or not a folder.
    static std::optional<QString> resolvedRoot(const QString& rootURL, FolderFileSystem& fileSystem);

private:
    // One regular file handed to a worker, and what came of it.
    struct FileJob {
        // Where a file from a listing stands; its paths are made when they are wanted, the full
        // one by the worker that reads it. A file found otherwise has both from the start.
        QString folder;
        QString relativeFolder;  // empty for the root
        QString name;
        QString path;
        QString entryRelativePath;
        QString foundRelativePath;  // of a file with hits, against the root; made by the worker
        FolderEntryAttributes attributes;
        bool attributesRead = false;  // else the worker reads them
        bool notAFile = false;        // the worker found no regular file there
        qint64 reservedBytes = 0;     // counted in the walk's bytes in flight
        qsizetype slot = 0;           // its place in its folder's outcomes (walk over a tree)
        std::optional<QString> skipReason;
        std::exception_ptr error;  // of the search core: ends the search when its turn comes
        std::optional<quint32> posixPermissions;  // of a file with hits, links followed
        bool isWritable = false;                  // of a file with hits
        TextFormat format;
        FolderContentStamp stamp;
        QList<FolderSearchHit> hits;
        QByteArray sortKey;  // of a file with hits: its relative path's, for the file-browser order

        QString fullPath() const;
        QString relativePath() const;
    };
    // Files and skips in traversal order, each merged when its turn comes.
    struct PendingJob {
        std::shared_ptr<FileJob> job;
        std::shared_future<void> done;  // of the job's batch; none for a skip the walk made
    };
    // The files of a batch not yet done. A file handed to the large-file thread keeps its batch
    // open until it is done there, while the worker goes on with the others.
    struct BatchDone {
        std::atomic<qsizetype> remaining{0};
        std::promise<void> promise;
        // The walk over a tree takes each file as it is done, and hears of the batch's end itself.
        std::function<void(const std::shared_ptr<FileJob>&)> eachFile;
        std::function<void()> whenDone;
        void finishOne(const std::shared_ptr<FileJob>& job)
        {
            if (eachFile) eachFile(job);
            if (remaining.fetch_sub(1) != 1) return;
            if (whenDone) whenDone();
            else promise.set_value();
        }
    };
    // Files go to the workers a batch at a time: one hand-over per file costs more than most
    // files take to search, and waking an idle worker costs the walk's thread a few microseconds.
    static constexpr qsizetype batchFiles = 64;
    static constexpr qint64 batchBytes = 1 << 20;
    // Batches queued per worker: how far the walk may run ahead of the oldest file not yet merged
    // (512 files per worker). Each file waiting costs its job; fewer made the walk wait more.
    static constexpr qsizetype jobsPerWorker = 8;
    static constexpr qint64 maximumInFlightBytes = 64 * 1024 * 1024;

    // What a worker needs of the walk to search one file: nothing it changes.
    struct FileContext {
        const SearchRequest* request = nullptr;
        qint64 limit = 0;
        const FolderBytePrefilter* prefilter = nullptr;
        const SearchCancellationToken* cancellation = nullptr;
        FolderFileDeadlines* deadlines = nullptr;
        DispatchQueue* largeFiles = nullptr;
        FolderFileSystem* fileSystem = nullptr;
        std::atomic<bool>* readLargeFile = nullptr;  // set once a file larger than a worker's buffer is read whole
        const QString* root = nullptr;
    };
    // Runs on a worker: reads only the file of the job, touches nothing of the walk. Finishes the
    // file for batch, there or on the large-file thread.
    static void searchFile(const std::shared_ptr<FileJob>& job, const FileContext& context,
                           const std::shared_ptr<BatchDone>& batch);
    // What is left once the file's content is searched: the looks a file with hits is given.
    static void finishFile(FileJob& job, const FileContext& context, bool pathMadeHere);
    // alreadyRead: the worker's buffer holds the file, read with that outcome; else it is read here.
    static void searchContent(FileJob& job, const FileContext& context, std::optional<FolderReadOutcome> alreadyRead);
    // A large file searched as bytes, a part on each core (FolderLargeFileSearch), on the thread
    // that calls it: its room is a block per part, so it need not wait for the large-file thread.
    // False when it must be decoded whole instead.
    static bool searchLargeFile(FileJob& job, const FileContext& context);
    // Whether a file the worker hands over goes to searchLargeFile first.
    static bool searchesAsBytes(const FileJob& job, const FileContext& context);
    // Where the entry tests send what they decide: the one-thread walk queues it, the walk over
    // a tree keeps it in its folder's place.
    class EntrySink {
    public:
        virtual void skip(QString relativePath, const QString& reason) = 0;
        virtual void folder(QString path, bool resolved) = 0;
        // A listed regular file has only its name; any other, its path and relative path.
        virtual void file(QString name, QString path, QString relativePath,
                          const std::optional<FolderEntryAttributes>& attributes) = 0;

    protected:
        ~EntrySink() = default;
    };
    class WalkSink;
    struct TreeOutcome;
    struct TreeFolder;
    struct TreeFile;
    class TreeSink;
    // Without links followed and with workers: folders listed on every core (FolderSearchWalkTree.cpp).
    void runTree();
    // Takes the folders' outcomes into the result in traversal order, each once it is done.
    void mergeTree(TreeFolder& root);
    void waitForTreeTasks();
    void listTreeFolder(TreeFolder& folder);
    void searchTreeFiles(TreeFolder& folder, std::vector<TreeFile>& files);
    void startTreeTask();
    void finishTreeTask();
    // A folder's listing or one of its batches is done.
    void finishTreeFolderPart(TreeFolder& folder);

    FileContext fileContext();
    void merge(FileJob& job);
    // What a file done counts in the result, wherever it is reported.
    static void count(const FileJob& job, qsizetype& visitedFileCount, std::vector<std::pair<quint64, quint64>>& namesReached);
    void report(FileJob& job);
    void joinSecondNames();
    void mergeOldest();
    void dispatchBatch();
    void addSkipped(QString relativePath, const QString& reason);
    void listFolder(const QString& folder, bool alreadyResolved);
    // Reads nothing the walk changes: runs on any thread.
    void examineEntry(const QString& folder, const QString& relativeFolder, FolderListingEntry& listed,
                      EntrySink& sink) const;
    void examineFile(std::shared_ptr<FileJob> job, const std::optional<FolderEntryAttributes>& attributes);
    void skip(QString relativePath, const QString& reason);
    void checkCancelled() const;

    const SearchRequest request_;  // copies: a caller may pass temporaries
    const FolderSearchOptions options_;
    const SearchCancellationToken* cancellation_;
    FolderFileSystem& fileSystem_;
    FolderGlobList excluded_;

    QString root_;
    QList<std::pair<QString, bool>> pending_;  // folders still to list (resolved?); the last first
    QSet<QString> listedFolders_;  // only while links are followed
    QSet<QString> examinedFiles_;  // only while links are followed
    // Files with more than one name, by device and inode: one entry for each of their names
    // reached. Only such files are kept.
    std::vector<std::pair<quint64, quint64>> namesReached_;
    FolderSearchResult result_;
    std::vector<QByteArray> sortKeys_;  // of result_.files, one each
    bool bytesFirst_;
    std::optional<FolderBytePrefilter> prefilter_;
    std::unique_ptr<FolderFileDeadlines> deadlines_;  // outlives the workers
    // Files larger than a worker keeps its buffer for are read and searched on one thread, one at
    // a time: each takes about three times its size while it is searched, and the allocator keeps
    // what a thread freed in that thread's heap, so large files on every worker would stay
    // resident in every worker's heap. Decoding a large text uses every core anyway. The thread is
    // the process's, shared by every search, so that a later search reuses its heap rather than
    // keeping another. None on a single core.
    DispatchQueue* largeFiles_ = nullptr;
    std::atomic<bool> readLargeFile_{false};
    // The walk over a tree: its tasks not yet finished; guards what they count into result_.
    std::mutex treeMutex_;
    std::condition_variable treeIdle_;
    std::atomic<qsizetype> treeTasks_{0};
    TreeFolder* treeAwaited_ = nullptr;  // the folder the walk waits for, under treeMutex_
    std::atomic<bool> treeStopping_{false};  // the walk ends by an error: tasks left do nothing
    std::unique_ptr<DispatchQueue> pool_;  // the workers; none on a single core (goes first)
    qsizetype maximumJobs_ = jobsPerWorker;
    std::deque<PendingJob> jobs_;
    qint64 inFlightBytes_ = 0;
    std::vector<std::shared_ptr<FileJob>> batch_;  // not yet handed to the workers
    std::shared_ptr<BatchDone> batchDone_;
    std::shared_future<void> batchFuture_;
    qint64 batchSize_ = 0;
};

}  // namespace korimado
