#include "search/folder/FolderSearchWalk.h"

#include "document/TextCodec.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/LocalizedStandardCompare.h"
#include "platform/foundation/MemoryAdvice.h"
#include "platform/documents/StaleTemporaries.h"
#include "search/folder/FolderApplyTemporaries.h"
#include "search/folder/FolderExcerpts.h"
#include "search/folder/FolderFileSystem.h"
#include "search/folder/FolderLargeFileSearch.h"
#include "search/folder/FolderListings.h"
#include "search/folder/FolderSearchEngine.h"
#include "search/folder/FolderSearchError.h"
#include "search/folder/FolderSearchPaths.h"
#include "search/engine/SearchEngine.h"
#include "search/engine/SearchEngineError.h"

#include <QElapsedTimer>

#include <chrono>
#include <QThread>

#include <algorithm>
#include <limits>

namespace korimado {

namespace {

// A binary nearly always shows a NUL in its first block (its header), and is refused without
// reading the rest.
constexpr qsizetype firstBlockBytes = 64 * 1024;
// A worker keeps its read buffer from file to file up to this size, and reads a larger file through
// it block by block; one that must be read whole goes to the large-file thread. Every worker keeps
// one and decodes files up to this size, so it counts about three times per core in the search's
// memory. Halving it from 256 KiB took 2.5 MB from a search of 48,000 files and no time; halving it
// again sent a tree of headers' many files over 64 KiB with hits to the one large-file thread.
constexpr qsizetype keptBufferBytes = 128 * 1024;
// How long after a search the memory its large files took is handed back.
constexpr int trimDelayMilliseconds = 250;

// The read buffer of the worker thread that runs this.
QByteArray& workerBuffer()
{
    thread_local QByteArray buffer;
    return buffer;
}

// Lets a buffer grown for a large file go with it.
struct BufferTrim {
    QByteArray& buffer;
    bool large = false;  // the file read was larger than the buffer kept
    ~BufferTrim()
    {
        if (buffer.capacity() > keptBufferBytes) buffer = QByteArray();
    }
};

DispatchQueue& largeFileQueue()
{
    static DispatchQueue* const queue =
        new DispatchQueue(DispatchQueue::applicationLabel(QStringLiteral(".folder-search-large-files")), 1);
    return *queue;
}

// Large files searched as bytes, a block's room per thread: as many at once as there are cores.
DispatchQueue& largeTextQueue()
{
    static DispatchQueue* const queue = new DispatchQueue(
        DispatchQueue::applicationLabel(QStringLiteral(".folder-search-large-texts")), std::max(1, QThread::idealThreadCount()));
    return *queue;
}

// Files from this size on are searched as bytes where the request allows: smaller ones are
// decoded whole sooner than their bytes are counted and searched.
constexpr qint64 byteRoadBytes = qint64(1) << 20;

// The size the worker learnt of the file, or that the walk did; unknown counts as small.
qint64 knownSize(const FolderEntryAttributes& attributes)
{
    return attributes.fileSize.value_or(0);
}

// A plain pattern's breaks become the file's own line ending before it is looked for; nothing
// else in a search depends on the ending.
bool searchNeedsLineEnding(const SearchRequest& request)
{
    if (request.options.mode != SearchMode::text) return false;
    for (QChar c : request.pattern) {
        const char16_t u = c.unicode();
        if (u == 0x0A || u == 0x0D || u == 0x0085 || u == 0x2028 || u == 0x2029) return true;
    }
    return false;
}

// The files in file-browser order of their relative paths (keys: their sort keys, one each),
// moved where they stand: a second list of them would count in the search's peak memory, which
// comes at its end.
void putInFileBrowserOrder(QList<FolderSearchFile>& list, std::vector<QByteArray>& keys)
{
    const qsizetype count = list.size();
    std::vector<qsizetype> order(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) { return keys[size_t(a)] < keys[size_t(b)]; });
    keys = {};
    FolderSearchFile* files = list.data();
    std::vector<bool> placed(size_t(count), false);
    for (qsizetype start = 0; start < count; ++start) {
        if (placed[size_t(start)]) continue;
        // One cycle of the order: each place takes the file that belongs there.
        FolderSearchFile first = std::move(files[start]);
        qsizetype place = start;
        while (true) {
            placed[size_t(place)] = true;
            const qsizetype from = order[size_t(place)];
            if (from == start) {
                files[place] = std::move(first);
                break;
            }
            files[place] = std::move(files[from]);
            place = from;
        }
    }
}

}  // namespace

FolderSearchWalk::FolderSearchWalk(const SearchRequest& request, const FolderSearchOptions& options,
                                   const SearchCancellationToken* cancellation, FolderFileSystem& fileSystem,
                                   bool bytesFirst)
    : request_(request), options_(options), cancellation_(cancellation), fileSystem_(fileSystem),
      excluded_(options.excludedGlobs), bytesFirst_(bytesFirst)
{
}

std::optional<QString> FolderSearchWalk::resolvedRoot(const QString& rootURL, FolderFileSystem& fileSystem)
{
    // An empty or relative root would be taken against the working directory, which for a desktop
    // program is "/": the whole disk.
    if (rootURL.trimmed().isEmpty() || !rootURL.startsWith(u'/')) return std::nullopt;
    const std::optional<QString> resolved = fileSystem.resolvedPath(standardizedPath(rootURL));
    if (!resolved) return std::nullopt;
    const std::optional<FolderEntryAttributes> attributes = fileSystem.attributes(*resolved, true);
    if (!attributes || !attributes->isDirectory) return std::nullopt;
    return resolved;
}

void FolderSearchWalk::checkCancelled() const
{
    if (cancellation_ && cancellation_->isCancelled()) throw FolderSearchError::cancelled();
}

QString FolderSearchWalk::FileJob::fullPath() const
{
    return path.isNull() ? FolderSearchPaths::childPath(folder, name) : path;
}

QString FolderSearchWalk::FileJob::relativePath() const
{
    return entryRelativePath.isNull() ? FolderSearchPaths::childPath(relativeFolder, name) : entryRelativePath;
}

void FolderSearchWalk::skip(QString relativePath, const QString& reason)
{
    // In traversal order: after the files still being searched, which may be skipped too.
    if (jobs_.empty()) {
        addSkipped(std::move(relativePath), reason);
        return;
    }
    auto job = std::make_shared<FileJob>();
    job->entryRelativePath = std::move(relativePath);
    job->skipReason = reason;
    jobs_.push_back({std::move(job), {}});
    // Bounded as files are: a folder of many links must not queue them all behind a slow file.
    while (qsizetype(jobs_.size()) > maximumJobs_) mergeOldest();
}

void FolderSearchWalk::addSkipped(QString relativePath, const QString& reason)
{
    result_.skippedFiles.push_back(FolderSkippedFile{std::move(relativePath), reason});
}

FolderSearchResult FolderSearchWalk::run(const QString& rootURL)
{
    QElapsedTimer timer;
    timer.start();
    const std::optional<QString> root = resolvedRoot(rootURL, fileSystem_);
    if (!root) throw FolderSearchError::invalidRoot();
    root_ = *root;
    result_.rootURL = root_;
    FolderApplyTemporaries::sweepBackupFolder(root_, fileSystem_);

    // An invalid expression fails here, before any file is read.
    SearchEngine::findAll(QString(), request_, 0, cancellation_);

    if (bytesFirst_) prefilter_ = FolderBytePrefilter::forRequest(request_);
    deadlines_ = std::make_unique<FolderFileDeadlines>(options_.fileTimeLimitMilliseconds, cancellation_);

    // Files are read, decoded and matched on every core while the walk goes on; their outcomes
    // are taken in traversal order, so the result is the same as from one thread.
    const int workers = std::max(1, QThread::idealThreadCount());
    maximumJobs_ = jobsPerWorker * batchFiles * workers;
    if (workers > 1) {
        largeFiles_ = &largeFileQueue();
        pool_ = std::make_unique<DispatchQueue>(DispatchQueue::applicationLabel(QStringLiteral(".folder-search-files")),
                                                workers);
    }
    struct Drain {
        FolderSearchWalk& walk;
        // On the way out by an exception, files not yet started are dropped and the running ones
        // finish before the walk goes.
        ~Drain()
        {
            walk.pool_.reset();
            // Files handed to the large-file thread finish there before the walk goes: they use its
            // request, prefilter and deadlines. Batches never started are ready (broken) at once.
            walk.batch_.clear();
            walk.batchDone_.reset();
            for (const PendingJob& pending : walk.jobs_) {
                if (pending.done.valid()) pending.done.wait();
            }
            // What large files took is handed back once, after the last, and not on the walk's way:
            // meanwhile each reuses the room of the one before in the large-file thread's heap.
            // (A trim after every file cost each a few milliseconds of page unmapping on every core.)
            // Not at once either: the trim holds the heaps' locks for several milliseconds of a
            // large program, just when its window takes the result and draws it.
            if (!walk.readLargeFile_.load()) return;
            if (walk.largeFiles_) walk.largeFiles_->after(trimDelayMilliseconds, [] { releaseFreedMemory(); });
            else releaseFreedMemory();
        }
    } drain{*this};

    if (pool_ && !options_.followsSymbolicLinks) {
        runTree();
    } else {
        pending_.push_back({root_, false});
        while (!pending_.isEmpty()) {
            const auto [folder, resolved] = pending_.takeLast();
            checkCancelled();
            listFolder(folder, resolved);
        }
        while (!jobs_.empty()) mergeOldest();
    }

    putInFileBrowserOrder(result_.files, sortKeys_);
    joinSecondNames();
    result_.elapsedMilliseconds = double(timer.nsecsElapsed()) / 1e6;
    return std::move(result_);
}

void FolderSearchWalk::joinSecondNames()
{
    // A file with several names in the tree is one file: listed, counted and replaced once, under
    // its first name in file-browser order. Writing it under each name would take the first write
    // for someone else's change.
    // The names reached of files with several, as one sorted list rather than a map grown file by
    // file on the walk's thread: a tree of hard links (a copy made with cp -al) has one per file.
    std::sort(namesReached_.begin(), namesReached_.end());
    std::vector<std::pair<quint64, quint64>> shared;
    for (size_t i = 1; i < namesReached_.size(); ++i) {
        if (namesReached_[i] != namesReached_[i - 1]) continue;
        --result_.visitedFileCount;
        if (shared.empty() || shared.back() != namesReached_[i]) shared.push_back(namesReached_[i]);
    }
    namesReached_ = {};
    if (shared.empty()) return;
    std::map<std::pair<quint64, quint64>, qsizetype> first;
    QList<FolderSearchFile> kept;
    kept.reserve(result_.files.size());
    for (FolderSearchFile& file : result_.files) {
        if (file.identity) {
            const auto key = std::pair(file.identity->device, file.identity->inode);
            if (std::binary_search(shared.begin(), shared.end(), key)) {
                const auto [place, isFirst] = first.try_emplace(key, kept.size());
                if (!isFirst) {
                    kept[place->second].otherNames.push_back(file.relativePath);
                    continue;
                }
            }
        }
        kept.push_back(std::move(file));
    }
    result_.files = std::move(kept);
}

// The one-thread walk: skips queue behind the files being searched, folders wait their turn.
class FolderSearchWalk::WalkSink final : public EntrySink {
public:
    WalkSink(FolderSearchWalk& walk, const QString& folder, const QString& relativeFolder)
        : walk_(walk), folder_(folder), relativeFolder_(relativeFolder)
    {
    }
    void skip(QString relativePath, const QString& reason) override { walk_.skip(std::move(relativePath), reason); }
    void folder(QString path, bool resolved) override { walk_.pending_.push_back({std::move(path), resolved}); }
    void file(QString name, QString path, QString relativePath, const std::optional<FolderEntryAttributes>& attributes) override
    {
        auto job = std::make_shared<FileJob>();
        if (path.isNull()) {
            job->folder = folder_;
            job->relativeFolder = relativeFolder_;
            job->name = std::move(name);
        } else {
            job->path = std::move(path);
            job->entryRelativePath = std::move(relativePath);
        }
        walk_.examineFile(std::move(job), attributes);
    }

private:
    FolderSearchWalk& walk_;
    const QString& folder_;
    const QString& relativeFolder_;
};

void FolderSearchWalk::listFolder(const QString& folder, bool alreadyResolved)
{
    // A folder met as a folder in a listing of a resolved folder is resolved already: only the
    // root and followed links need the path looked up component by component.
    const QString resolved = alreadyResolved ? folder : fileSystem_.resolvedPath(folder).value_or(standardizedPath(folder));
    if (!FolderSearchPaths::isInside(resolved, root_)) return;
    // Without links followed, every folder comes from the one listing of its parent under a name
    // of its own: none can come twice, and the set of them is not kept.
    if (options_.followsSymbolicLinks) {
        if (listedFolders_.contains(resolved)) return;
        listedFolders_.insert(resolved);
    }
    // Listed on the walk's own thread: listings read ahead on threads of their own cost the walk
    // more in wake-ups, waits and strings freed into other threads' heaps than listing them here.
    FolderListings::Listing listing = FolderListings::sortedListing(fileSystem_, resolved);
    if (!listing) {
        skip(FolderSearchPaths::relativePath(resolved, root_), FolderSkipReason::unreadableFolder);
        return;
    }
    // The sweep takes out every temporary and removes those of ended runs.
    if (std::any_of(listing->begin(), listing->end(),
                    [](const FolderListingEntry& e) { return FolderApplyTemporaries::isTemporaryName(e.name); }))
        FolderApplyTemporaries::sweep(resolved, *listing, fileSystem_);
    const QString relativeFolder = resolved == root_ ? QString() : FolderSearchPaths::relativePath(resolved, root_);
    WalkSink sink(*this, resolved, relativeFolder);
    for (FolderListingEntry& e : *listing) examineEntry(resolved, relativeFolder, e, sink);
}

void FolderSearchWalk::examineEntry(const QString& folder, const QString& relativeFolder, FolderListingEntry& listed,
                                    EntrySink& sink) const
{
    checkCancelled();
    QString& name = listed.name;
    const FolderListingEntry::Kind kind = listed.kind;
    // The entry's paths are made only where they are wanted: most files need none on this thread,
    // which every entry passes through.
    if (name == FolderSearchEngine::backupFolderName) {
        sink.skip(FolderSearchPaths::childPath(relativeFolder, name), FolderSkipReason::excluded);
        return;
    }
    // What a save keeps beside a file (a kept copy of old bytes above all) is no one's text: a
    // replace written into it would lose what a cut-off save can still give back.
    if (name.startsWith(u'.') && isSaveCompanionName(name)) return;
    if (!excluded_.isEmpty()) {
        QString relative = FolderSearchPaths::childPath(relativeFolder, name);
        if (excluded_.matches(relative)) {
            sink.skip(std::move(relative), FolderSkipReason::excluded);
            return;
        }
    }
    // What the listing already tells needs no look at the entry here: a folder is listed when its
    // turn comes, a regular file is looked at by the worker that opens it. (This system has no
    // hidden flag and no packages: a leading "." alone hides.) Both are inside the root, as their
    // folder is.
    if (kind == FolderListingEntry::Kind::directory || kind == FolderListingEntry::Kind::regularFile) {
        if (name.startsWith(u'.') && !options_.includesHiddenFiles) {
            sink.skip(FolderSearchPaths::childPath(relativeFolder, name), FolderSkipReason::hidden);
            return;
        }
        if (kind == FolderListingEntry::Kind::directory) {
            if (options_.recursive) sink.folder(FolderSearchPaths::childPath(folder, name), true);
            return;
        }
        sink.file(std::move(name), QString(), QString(), std::nullopt);
        return;
    }
    QString relative = FolderSearchPaths::childPath(relativeFolder, name);
    // A link the listing calls one needs no look either when links are not followed.
    if (kind == FolderListingEntry::Kind::symbolicLink && !options_.followsSymbolicLinks) {
        sink.skip(std::move(relative), name.startsWith(u'.') && !options_.includesHiddenFiles ? FolderSkipReason::hidden
                                                                                         : FolderSkipReason::symbolicLink);
        return;
    }
    const QString entryPath = FolderSearchPaths::childPath(folder, name);
    std::optional<FolderEntryAttributes> attributes = fileSystem_.attributes(entryPath, false);
    const bool hidden = (attributes && attributes->isHidden) || name.startsWith(u'.');
    if (hidden && !options_.includesHiddenFiles) {
        sink.skip(relative, FolderSkipReason::hidden);
        return;
    }
    QString path;
    if (attributes && attributes->isSymbolicLink) {
        if (!options_.followsSymbolicLinks) {
            sink.skip(relative, FolderSkipReason::symbolicLink);
            return;
        }
        path = fileSystem_.resolvedPath(entryPath).value_or(standardizedPath(entryPath));
        if (!FolderSearchPaths::isInside(path, root_)) {
            sink.skip(relative, FolderSkipReason::outsideRoot);
            return;
        }
        if (FolderSearchPaths::isInBackups(path, root_)) {
            sink.skip(relative, FolderSkipReason::excluded);
            return;
        }
        attributes = fileSystem_.attributes(path, true);
    } else {
        path = entryPath;
    }
    if (attributes && attributes->isDirectory) {
        if (options_.recursive && !attributes->isPackage) sink.folder(path, false);
        return;
    }
    if (!attributes || !attributes->isRegularFile) {
        sink.skip(relative, FolderSkipReason::notRegularFile);
        return;
    }
    sink.file(QString(), path, std::move(relative), attributes);
}

void FolderSearchWalk::examineFile(std::shared_ptr<FileJob> job, const std::optional<FolderEntryAttributes>& attributes)
{
    // Without links followed, every file comes from the one listing of its resolved folder under
    // a name of its own: no path can come twice, and the set of them (as large as the tree's
    // paths) is not kept.
    if (options_.followsSymbolicLinks) {
        job->path = job->fullPath();
        if (examinedFiles_.contains(job->path)) {
            skip(job->relativePath(), FolderSkipReason::duplicate);
            return;
        }
        examinedFiles_.insert(job->path);
    }
    ++result_.visitedFileCount;

    const qint64 limit = options_.maximumFileBytes;
    qint64 size = 0;
    if (attributes) {
        size = attributes->fileSize.value_or(std::numeric_limits<qint64>::max());
        if (size > limit) {
            skip(job->relativePath(), FolderSkipReason::tooLarge);
            return;
        }
    }
    job->attributesRead = attributes.has_value();
    if (attributes) job->attributes = *attributes;
    if (!pool_) {
        searchFile(job, fileContext(), nullptr);
        merge(*job);
        return;
    }
    job->reservedBytes = std::max<qint64>(size, 0);
    inFlightBytes_ += job->reservedBytes;
    if (!batchDone_) {
        batchDone_ = std::make_shared<BatchDone>();
        batchFuture_ = batchDone_->promise.get_future().share();
    }
    jobs_.push_back({job, batchFuture_});
    batch_.push_back(job);
    batchSize_ += std::max<qint64>(size, 0);
    if (qsizetype(batch_.size()) >= batchFiles || batchSize_ >= batchBytes) dispatchBatch();
    // Bounded: a folder of large files must not all sit in memory at once.
    while (!jobs_.empty() && (qsizetype(jobs_.size()) > maximumJobs_ || inFlightBytes_ > maximumInFlightBytes)) mergeOldest();
}

FolderSearchWalk::FileContext FolderSearchWalk::fileContext()
{
    return FileContext{&request_,     options_.maximumFileBytes, prefilter_ ? &*prefilter_ : nullptr,
                       cancellation_, deadlines_.get(),          largeFiles_,
                       &fileSystem_, &readLargeFile_,            &root_};
}

void FolderSearchWalk::dispatchBatch()
{
    if (batch_.empty()) return;
    batchDone_->remaining = qsizetype(batch_.size());
    pool_->async([batch = std::move(batch_), done = std::move(batchDone_), context = fileContext()] {
        for (const std::shared_ptr<FileJob>& job : batch) searchFile(job, context, done);
    });
    batch_.clear();
    batchDone_.reset();
    batchSize_ = 0;
}

void FolderSearchWalk::mergeOldest()
{
    // Only when the oldest file is still in the batch being filled: handing over a part-filled
    // batch for every file merged would wake a worker per file.
    if (!batch_.empty() && jobs_.front().job == batch_.front()) dispatchBatch();
    // A cancel is seen while a long file is still being searched; the workers see it too and stop.
    // A skip the walk made itself is done already.
    const std::shared_future<void>& done = jobs_.front().done;
    while (done.valid() && done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) checkCancelled();
    PendingJob pending = std::move(jobs_.front());
    jobs_.pop_front();
    inFlightBytes_ -= pending.job->reservedBytes;
    merge(*pending.job);
}

bool FolderSearchWalk::searchesAsBytes(const FileJob& job, const FileContext& context)
{
    return context.prefilter && context.prefilter->isLineLocal() && knownSize(job.attributes) >= byteRoadBytes;
}

void FolderSearchWalk::searchFile(const std::shared_ptr<FileJob>& shared, const FileContext& context,
                                  const std::shared_ptr<BatchDone>& batch)
{
    FileJob& job = *shared;
    // A listed file's path is made here, and let go when nothing is to be reported of it.
    const bool pathMadeHere = job.path.isNull();
    if (pathMadeHere) job.path = job.fullPath();
    // A file read whole there is finished there; this worker goes on with its batch meanwhile.
    bool handedOver = false;
    // A large file is searched off the worker, which goes on with its batch: the batch's other
    // files would otherwise wait for it, and the walk's merge with them.
    const auto searchAsBytesElsewhere = [&] {
        largeTextQueue().async([shared, context, batch, pathMadeHere] {
            try {
                if (!searchLargeFile(*shared, context)) {
                    context.largeFiles->async([shared, context, batch, pathMadeHere] {
                        searchContent(*shared, context, std::nullopt);
                        finishFile(*shared, context, pathMadeHere);
                        if (batch) batch->finishOne(shared);
                    });
                    return;
                }
            } catch (...) {
                shared->error = std::current_exception();
            }
            finishFile(*shared, context, pathMadeHere);
            if (batch) batch->finishOne(shared);
        });
        handedOver = true;
    };
    const auto searchOnLargeFileThread = [&] {
        context.largeFiles->async([shared, context, batch, pathMadeHere] {
            searchContent(*shared, context, std::nullopt);
            finishFile(*shared, context, pathMadeHere);
            if (batch) batch->finishOne(shared);
        });
        handedOver = true;
    };
    try {
        if (context.cancellation && context.cancellation->isCancelled()) throw FolderSearchError::cancelled();
        if (!job.attributesRead) {
            // Looked at through the read itself: a file the listing called regular is opened at once.
            // One larger than the buffer a worker keeps is first looked at through that buffer,
            // block by block: most large files hold no literal, or are binaries, and are done with
            // here; only the others are searched further, off the worker.
            const qint64 readsUpTo = context.largeFiles ? keptBufferBytes : context.limit;
            std::optional<FolderBytePrefilter::BlockScan> scan;
            if (context.prefilter) scan.emplace(*context.prefilter);
            const FolderReadOutcome read = context.fileSystem->readListedFileInto(
                job.path, context.limit, readsUpTo, workerBuffer(), firstBlockBytes, &FolderBytePrefilter::isRefusedByCodec,
                job.attributes, scan ? &*scan : nullptr);
            switch (read) {
            case FolderReadOutcome::scanned:
                break;
            // Finished as every file is: its batch counts it done.
            case FolderReadOutcome::notRegularFile:
                job.skipReason = FolderSkipReason::notRegularFile;
                job.notAFile = true;
                break;
            case FolderReadOutcome::tooLarge:
                job.skipReason = FolderSkipReason::tooLarge;
                break;
            case FolderReadOutcome::deferred:
                if (searchesAsBytes(job, context)) searchAsBytesElsewhere();
                else searchOnLargeFileThread();
                break;
            default:
                searchContent(job, context, read);
                break;
            }
        } else if (context.largeFiles && knownSize(job.attributes) > keptBufferBytes) {
            if (searchesAsBytes(job, context)) searchAsBytesElsewhere();
            else searchOnLargeFileThread();
        } else {
            searchContent(job, context, std::nullopt);
        }
    } catch (...) {
        job.error = std::current_exception();
    }
    if (handedOver) return;
    finishFile(job, context, pathMadeHere);
    if (batch) batch->finishOne(shared);
}

void FolderSearchWalk::finishFile(FileJob& job, const FileContext& context, bool pathMadeHere)
{
    // The looks a file with hits is given once its hits are known, here rather than on the walk's
    // thread, which every file passes through.
    try {
        if (!job.error && !job.skipReason && !job.hits.isEmpty()) {
            FolderFileSystem& fileSystem = *context.fileSystem;
            // One look gives both: the look at a path judges writability as isWritable does.
            const std::optional<FolderEntryAttributes> current = fileSystem.attributes(job.path, true);
            if (current) job.posixPermissions = current->posixPermissions;
            job.isWritable = job.attributes.isWritable && current && current->isWritable;
        }
    } catch (...) {
        job.error = std::current_exception();
    }
    // The paths the walk reports are made here as well: made there, some tens of thousands of
    // skipped files' paths held up the one thread every file passes through.
    if (job.skipReason) {
        if (job.entryRelativePath.isNull()) job.entryRelativePath = job.relativePath();
    } else if (!job.error && !job.hits.isEmpty()) {
        job.foundRelativePath = FolderSearchPaths::relativePath(job.path, *context.root);
        // Made here for the sort at the walk's end, which every file with hits would wait for.
        job.sortKey = localizedStandardSortKey(job.foundRelativePath);
        job.sortKey.squeeze();
    }
    if (pathMadeHere && job.hits.isEmpty()) job.path = QString();
}

void FolderSearchWalk::searchContent(FileJob& job, const FileContext& context, std::optional<FolderReadOutcome> alreadyRead)
{
    const SearchRequest& baseRequest = *context.request;
    const qint64 limit = context.limit;
    const FolderBytePrefilter* prefilter = context.prefilter;
    const SearchCancellationToken* cancellation = context.cancellation;
    FolderFileDeadlines* deadlines = context.deadlines;
    FolderFileSystem& fileSystem = *context.fileSystem;
    try {
        if (cancellation && cancellation->isCancelled()) throw FolderSearchError::cancelled();
        // Where there are workers, they tried it before handing the file over.
        if (!alreadyRead && !context.largeFiles && searchLargeFile(job, context)) return;
        QByteArray& bytes = workerBuffer();
        BufferTrim trim{bytes};
        const FolderReadOutcome read = alreadyRead ? *alreadyRead
                                                   : fileSystem.readFileInto(job.path, limit, bytes, firstBlockBytes,
                                                                             &FolderBytePrefilter::isRefusedByCodec, nullptr);
        const QByteArray* data = &bytes;
        trim.large = data->size() > keptBufferBytes;
        if (trim.large && context.readLargeFile) context.readLargeFile->store(true);
        if (read == FolderReadOutcome::failed) {
            job.skipReason = FolderSkipReason::unreadable;
            return;
        }
        // Grown past the limit since its size was read.
        if (data->size() > limit) {
            job.skipReason = FolderSkipReason::tooLarge;
            return;
        }
        if (read == FolderReadOutcome::refused) {
            job.skipReason = FolderSkipReason::notRoundTrip;
            return;
        }
        // UTF-8 without any literal a match must show: no hit, nothing to skip, nothing to decode.
        if (prefilter && prefilter->provesNoHit(*data)) return;
        if (FolderBytePrefilter::isRefusedByCodec(*data)) {
            job.skipReason = FolderSkipReason::notRoundTrip;
            return;
        }
        DecodedText decoded;
        try {
            decoded = TextCodec::decodeLeavingLineEndings(*data);
        } catch (const CodecError&) {
            job.skipReason = FolderSkipReason::notRoundTrip;
            return;
        }
        // The UTF-8 reader takes shortest forms only, so every text it gives back re-encodes to the
        // very bytes read; the check costs as much as the decoding and is left to the other encodings.
        if (decoded.format.encoding != TextEncoding::utf8 && !TextCodec::reencodesExactly(*data, decoded)) {
            job.skipReason = FolderSkipReason::notRoundTrip;
            return;
        }
        // A large file's bytes go before it is searched: its text, its matches and their lines
        // take room enough. Only the stamp is still wanted of them.
        const bool stamped = trim.large;
        if (stamped) {
            job.stamp = FolderContentStamp::of(*data);
            bytes = QByteArray();
        }
        // The line endings are read only where the pattern needs them or there is a hit to report.
        const bool endingsFirst = searchNeedsLineEnding(baseRequest);
        if (endingsFirst) TextCodec::readLineEndings(decoded);
        SearchRequest request = baseRequest;
        request.lineEnding = decoded.format.lineEnding;
        // One file that takes too long, or that the expression is too complex for, is given up with
        // its reason in the results; the search goes on.
        const std::unique_ptr<FolderFileDeadlines::File> bound = deadlines ? deadlines->start() : nullptr;
        const SearchCancellationToken* token = bound ? bound->token() : cancellation;
        try {
            const SearchResultSet found = SearchEngine::findAll(decoded.text, request, 0, token);
            if (found.matches.isEmpty()) return;
            if (!endingsFirst) TextCodec::readLineEndings(decoded);

            // Only the first hit's line is shown; the others are made when asked for (excerpts).
            const std::vector<qsizetype> starts =
                FolderSearchPaths::lineStarts(decoded.text, FolderExcerpts::lastLocation(found.matches));
            job.hits = FolderExcerpts::placedHits(decoded.text, starts, found.matches, 1, token);
        } catch (const SearchEngineError& error) {
            if (bound && bound->expired()) {
                job.skipReason = deadlines->overTimeDescription();
                return;
            }
            if (error.kind() == SearchEngineError::Kind::expressionTooComplex) {
                job.skipReason = FolderSkipReason::tooComplex;
                return;
            }
            throw;
        } catch (...) {
            if (bound && bound->expired()) {
                job.hits.clear();
                job.skipReason = deadlines->overTimeDescription();
                return;
            }
            throw;
        }
        job.format = decoded.format;
        if (!stamped) job.stamp = FolderContentStamp::of(*data);
    } catch (...) {
        job.error = std::current_exception();
    }
}

bool FolderSearchWalk::searchLargeFile(FileJob& job, const FileContext& context)
{
    const FolderBytePrefilter* prefilter = context.prefilter;
    if (!prefilter || !prefilter->isLineLocal()) return false;
    const std::unique_ptr<FolderFileRanges> file = context.fileSystem->openRanges(job.path, context.limit);
    if (!file || file->size() <= keptBufferBytes) return false;
    // The first block tells a binary, or another encoding, at once: no threads are started for it.
    QByteArray head(firstBlockBytes, Qt::Uninitialized);
    if (file->readAt(0, head.data(), head.size()) != head.size()) return false;
    if (FolderBytePrefilter::isRefusedByCodec(head)) {
        job.skipReason = FolderSkipReason::notRoundTrip;
        return true;
    }
    const QByteArrayView body = head.startsWith("\xef\xbb\xbf") ? QByteArrayView(head).sliced(3) : QByteArrayView(head);
    bool plain = false;
    for (qsizetype cut = 0; cut < 4 && !plain; ++cut) plain = FolderBytePrefilter::isPlainUtf8(body.chopped(cut));
    if (!plain) return false;
    if (context.readLargeFile) context.readLargeFile->store(true);
    const std::unique_ptr<FolderFileDeadlines::File> bound = context.deadlines ? context.deadlines->start() : nullptr;
    try {
        std::optional<FolderLargeFileSearch::Found> found =
            FolderLargeFileSearch::search(*file, *context.request, *prefilter, bound ? bound->token() : context.cancellation);
        if (!found) return false;
        if (found->hits.isEmpty()) return true;
        job.hits = std::move(found->hits);
        job.format = found->format;
        job.stamp = found->stamp;
    } catch (const SearchEngineError& error) {
        if (bound && bound->expired()) {
            job.skipReason = context.deadlines->overTimeDescription();
        } else if (error.kind() == SearchEngineError::Kind::expressionTooComplex) {
            job.skipReason = FolderSkipReason::tooComplex;
        } else {
            throw;
        }
    }
    return true;
}

void FolderSearchWalk::merge(FileJob& job)
{
    if (job.error) std::rethrow_exception(job.error);
    count(job, result_.visitedFileCount, namesReached_);
    report(job);
}

void FolderSearchWalk::count(const FileJob& job, qsizetype& visitedFileCount, std::vector<std::pair<quint64, quint64>>& namesReached)
{
    // Changed into something else between the listing and the worker's look: as if the walk had
    // seen it so.
    if (job.notAFile) --visitedFileCount;
    // Every name of a file is reached, the file is counted once (joinSecondNames).
    if (!job.notAFile && job.attributes.linkCount > 1 && job.attributes.identity) {
        const FileIdentity& identity = *job.attributes.identity;
        namesReached.emplace_back(identity.device, identity.inode);
    }
}

void FolderSearchWalk::report(FileJob& job)
{
    if (job.error) std::rethrow_exception(job.error);
    if (job.skipReason) {
        addSkipped(job.entryRelativePath.isNull() ? job.relativePath() : std::move(job.entryRelativePath),
                   *job.skipReason);
        return;
    }
    if (job.hits.isEmpty()) return;
    FolderSearchFile file;
    file.url = job.path;
    file.relativePath = job.foundRelativePath.isNull() ? FolderSearchPaths::relativePath(job.path, root_)
                                                       : std::move(job.foundRelativePath);
    file.format = job.format;
    file.posixPermissions = job.posixPermissions;
    file.modificationDate = job.attributes.modificationDate;
    file.isWritable = job.isWritable;
    file.identity = job.attributes.identity;
    file.stamp = job.stamp;
    file.hits = std::move(job.hits);
    if (job.sortKey.isNull()) {
        job.sortKey = localizedStandardSortKey(file.relativePath);
        job.sortKey.squeeze();
    }
    sortKeys_.push_back(std::move(job.sortKey));
    result_.files.push_back(std::move(file));
}

}  // namespace korimado
