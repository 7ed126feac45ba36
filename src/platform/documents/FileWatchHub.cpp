/*
 * A single inotify descriptor, read through a socket notifier on the thread that created the hub,
 * serves any number of file and folder subscriptions. Each watched file path has a counted
 * PathWatch with a kernel watch on the file itself, plus a counted watch on its folder that folder
 * subscriptions share. The fileWatches_ and folderByWd_ multimaps turn kernel watch numbers back
 * into paths, since hard links to one inode get one number. readEvents drains the descriptor,
 * merges the events for each path, re-arms a file watch when a new file appears at its name, and
 * only then calls the handlers.
 */
#include "platform/documents/FileWatchHub.h"
#include "platform/foundation/FilePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace korimado {

namespace {

// IN_IGNORED and IN_UNMOUNT are not asked for because inotify always reports them; readEvents
// relies on them to learn that a watch is gone.
constexpr std::uint32_t fileMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
// One mask for every folder watch, so that watches sharing a folder never narrow each other.
constexpr std::uint32_t folderMask = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR | IN_ATTRIB |
                                     IN_DELETE_SELF | IN_MOVE_SELF;

// Keeps the root from doubling its slash ("/" and "a" give "/a", "/tmp" and "a" give "/tmp/a"),
// which matters because paths_ is looked up by exact string.
QString joinPath(const QString& folder, const QString& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

}  // namespace

// One entry per standardized path. wd is -1 while no kernel watch follows a file at that path, for
// instance after the file was moved away or the kernel dropped the watch. subscribers counts the
// tokens that share the entry.
struct FileWatchHub::PathWatch {
    QString path;
    QString folder;
    int wd = -1;
    int subscribers = 0;
};

FileWatchHub& FileWatchHub::shared()
{
    // Never destroyed: subscriptions may outlive the application object during shutdown.
    static FileWatchHub* hub = new FileWatchHub;
    return *hub;
}

// When inotify_init1 fails, fd_ is negative and every subscribe returns 0. The descriptor is
// non-blocking, so readEvents' loop ends when it is empty.
FileWatchHub::FileWatchHub()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
    }
}

FileWatchHub::~FileWatchHub()
{
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

// Spellings that standardize alike share one PathWatch. When the first file watch cannot be added
// (a missing file, for one), this returns 0 and keeps nothing. The folder is retained even when
// its own watch fails. The handler is held by shared_ptr so that delivery can keep it alive after
// the subscription ends.
FileWatchHub::Token FileWatchHub::subscribe(const QString& path, Handler handler)
{
    if (fd_ < 0 || path.isEmpty()) return 0;
    const QString clean = standardizedPath(path);
    auto found = paths_.find(clean);
    if (found == paths_.end()) {
        auto watch = std::make_unique<PathWatch>();
        watch->path = clean;
        watch->folder = QFileInfo(clean).path();
        if (!armFile(*watch)) return 0;
        retainFolder(watch->folder);
        found = paths_.emplace(clean, std::move(watch)).first;
    }
    found->second->subscribers += 1;
    const Token token = nextToken_++;
    subscriptions_.emplace(token, std::make_pair(clean, std::make_shared<Handler>(std::move(handler))));
    return token;
}

// retainFolder counts a user even when its watch fails, so the failure path releases it again to
// leave the count unchanged.
FileWatchHub::Token FileWatchHub::subscribeFolder(const QString& path, Handler handler)
{
    if (fd_ < 0 || path.isEmpty()) return 0;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (retainFolder(clean) < 0) {
        releaseFolder(clean);
        return 0;
    }
    const Token token = nextToken_++;
    folderSubscriptions_.emplace(token, std::make_pair(clean, std::make_shared<Handler>(std::move(handler))));
    return token;
}

// Folder tokens are tried first. Unknown tokens, 0 among them, do nothing. The path is copied
// before erase because erasing invalidates the entry it came from.
void FileWatchHub::unsubscribe(Token token)
{
    if (const auto folder = folderSubscriptions_.find(token); folder != folderSubscriptions_.end()) {
        const QString path = folder->second.first;
        folderSubscriptions_.erase(folder);
        releaseFolder(path);
        return;
    }
    const auto sub = subscriptions_.find(token);
    if (sub == subscriptions_.end()) return;
    const QString path = sub->second.first;
    subscriptions_.erase(sub);
    const auto found = paths_.find(path);
    if (found == paths_.end()) return;
    PathWatch& watch = *found->second;
    if (--watch.subscribers > 0) return;
    disarmFile(watch);
    releaseFolder(watch.folder);
    paths_.erase(found);
}

// Distinct kernel numbers, so one inode watched under two names counts once.
int FileWatchHub::kernelWatchCount() const
{
    return static_cast<int>(fileWatches_.uniqueKeys().size()) + static_cast<int>(folderByWd_.uniqueKeys().size());
}

// inotify_add_watch follows links and returns the existing number for an inode already watched,
// which is why fileWatches_ may hold several paths for one wd.
bool FileWatchHub::armFile(PathWatch& watch)
{
    const QByteArray native = encodedFileName(watch.path);
    const int wd = inotify_add_watch(fd_, native.constData(), fileMask);
    if (wd < 0) return false;
    watch.wd = wd;
    fileWatches_.insert(wd, watch.path);
    return true;
}

void FileWatchHub::disarmFile(PathWatch& watch)
{
    if (watch.wd < 0) return;
    fileWatches_.remove(watch.wd, watch.path);
    // Hard links to one file share the kernel watch: keep it while another path uses it.
    if (!fileWatches_.contains(watch.wd)) inotify_rm_watch(fd_, watch.wd);
    watch.wd = -1;
}

// Returns the kernel number, negative when the kernel refused the watch. Either way the caller
// owns one use and must release it.
int FileWatchHub::retainFolder(const QString& folder)
{
    FolderWatch& entry = folders_[folder];
    entry.users += 1;
    // Also when the kernel dropped an earlier watch: a new folder may stand at the path now.
    if (entry.wd < 0) {
        entry.wd = inotify_add_watch(fd_, encodedFileName(folder).constData(), folderMask);
        if (entry.wd >= 0) folderByWd_.insert(entry.wd, folder);
    }
    return entry.wd;
}

// An unknown folder is ignored. The kernel watch is removed only when no other folder name still
// maps to its number.
void FileWatchHub::releaseFolder(const QString& folder)
{
    const auto found = folders_.find(folder);
    if (found == folders_.end()) return;
    if (--found->users > 0) return;
    if (found->wd >= 0) {
        folderByWd_.remove(found->wd, folder);
        if (!folderByWd_.contains(found->wd)) inotify_rm_watch(fd_, found->wd);
    }
    folders_.erase(found);
}

// Handlers run only after every buffered event is parsed, so a handler that subscribes or
// unsubscribes cannot disturb the maps mid-parse.
void FileWatchHub::readEvents()
{
    // Events are gathered per path first, so that a burst reaches each handler once.
    std::map<QString, Events> pending;
    std::map<QString, Events> folderPending;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        // Each record is a header followed by len name bytes: with len 16, p moves on by
        // sizeof(inotify_event) + 16.
        for (char* p = buffer; p < buffer + count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;

            // An overflow record carries wd -1 and names no watch, so every subscriber is told
            // instead.
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: tell everyone, the subscribers re-examine their files.
                for (const auto& [path, watch] : paths_) pending[path] |= modified | attributes;
                for (const auto& [token, sub] : folderSubscriptions_) folderPending[sub.first] |= entriesChanged | attributes;
                continue;
            }
            if (folderByWd_.contains(event->wd)) {
                folderEvent(event->wd, *event, pending, folderPending);
                continue;
            }
            const QList<QString> paths = fileWatches_.values(event->wd);
            for (const QString& path : paths) {
                const auto found = paths_.find(path);
                if (found == paths_.end()) continue;
                PathWatch& watch = *found->second;
                Events events = 0;
                if (event->mask & IN_MODIFY) events |= modified;
                if (event->mask & IN_ATTRIB) events |= attributes;
                if (event->mask & IN_CLOSE_WRITE) events |= closedWrite;
                if (event->mask & IN_MOVE_SELF) events |= moved;
                if (event->mask & IN_DELETE_SELF) events |= deleted;
                if (event->mask & IN_UNMOUNT) events |= revoked;
                // For IN_IGNORED the kernel has already removed the watch, so only the mapping is
                // dropped without inotify_rm_watch. A move or unmount goes through disarmFile
                // instead. The path then stays unfollowed until a folder event re-arms it.
                if (event->mask & (IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                    // The file that stood at the path is gone from it; stop following that inode.
                    if (event->mask & IN_IGNORED) {
                        fileWatches_.remove(event->wd, path);
                        watch.wd = -1;
                    } else {
                        disarmFile(watch);
                    }
                }
                if (events) pending[path] |= events;
            }
        }
    }
    for (const auto& [path, events] : pending) deliver(path, events);
    for (const auto& [folder, events] : folderPending) deliverToFolder(folder, events);
}

// Records of length 0 concern the watched folder itself; named records concern an entry inside it.
void FileWatchHub::folderEvent(int wd, const inotify_event& event, std::map<QString, Events>& pending,
                               std::map<QString, Events>& folderPending)
{
    const QList<QString> folders = folderByWd_.values(wd);
    if (event.len == 0) {
        // The folder itself.
        Events events = 0;
        if (event.mask & IN_ATTRIB) events |= attributes;
        if (event.mask & IN_MOVE_SELF) events |= moved;
        if (event.mask & IN_DELETE_SELF) events |= deleted;
        // Setting the entries' wd to -1 lets the next retainFolder add a fresh watch for whatever
        // folder stands at the path.
        if (event.mask & (IN_IGNORED | IN_UNMOUNT)) {
            events |= revoked;
            // The kernel dropped the watch; its number may come back for another folder.
            folderByWd_.remove(wd);
            for (const QString& folder : folders) {
                if (const auto found = folders_.find(folder); found != folders_.end()) found->wd = -1;
            }
        }
        if (events) {
            for (const QString& folder : folders) folderPending[folder] |= events;
        }
        return;
    }
    const QString name = decodedFileName(QByteArrayView(static_cast<const char*>(event.name)));
    const bool entries = event.mask & (IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
    for (const QString& folder : folders) {
        if (entries) folderPending[folder] |= entriesChanged;
        const QString path = joinPath(folder, name);
        const auto found = paths_.find(path);
        if (found == paths_.end()) continue;
        PathWatch& watch = *found->second;
        // A created or moved-in entry is a new file at the watched name, so the file watch moves
        // to the new inode. If armFile fails there, wd stays -1.
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
            disarmFile(watch);
            armFile(watch);
            pending[path] |= replaced;
        } else if (event.mask & IN_MOVED_FROM) {
            pending[path] |= moved;
        } else if (event.mask & IN_DELETE) {
            pending[path] |= deleted;
        }
    }
}

// Targets are gathered before any call because a handler may change folderSubscriptions_ while the
// loop runs. The count check skips tokens ended meanwhile.
void FileWatchHub::deliverToFolder(const QString& folder, Events events)
{
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> targets;
    for (const auto& [token, sub] : folderSubscriptions_) {
        if (sub.first == folder) targets.emplace_back(token, sub.second);
    }
    for (const auto& [token, handler] : targets) {
        if (folderSubscriptions_.count(token)) (*handler)(events);
    }
}

// Same two-pass delivery as deliverToFolder: a handler may subscribe or unsubscribe and change
// subscriptions_ during the calls.
void FileWatchHub::deliver(const QString& path, Events events)
{
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> targets;
    for (const auto& [token, sub] : subscriptions_) {
        if (sub.first == path) targets.emplace_back(token, sub.second);
    }
    for (const auto& [token, handler] : targets) {
        // A handler may have ended another subscription meanwhile.
        if (subscriptions_.count(token)) (*handler)(events);
    }
}

}  // namespace korimado
