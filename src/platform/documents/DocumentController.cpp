/*
 * Owns the process's open documents as raw pointers in documents_, setting each one's controller_
 * back-pointer when it is added and clearing it when it is removed or deleted. Opening a file
 * first checks for an existing document with that path, then asks mayReadFile to settle any
 * interrupted save, reads the file, adds the document and builds its windows. Opened paths go into
 * a newest-first list kept in user defaults. Abandoned autosaves are claimed, offered in one modal
 * question and reopened either into their files' documents or into new ones. When a window capture
 * is set, closing all documents and keepWindows write a session record of the windows, and
 * documentWillClose keeps the last one closed by hand.
 */
#include "platform/documents/DocumentController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"

#include "platform/ui/AlertPresenter.h"
#include "platform/documents/AutosaveOffer.h"
#include "platform/documents/AutosavedContents.h"
#include "platform/documents/Document.h"
#include "platform/documents/InterruptedSaveOffer.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QPointer>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>

namespace korimado {

namespace {

// The first controller constructed; shared() returns it, and it is cleared only by that same
// controller's destructor.
DocumentController* sharedController = nullptr;

}  // namespace

DocumentController::DocumentController(UserDefaults* defaults) : defaults_(defaults)
{
    // A later controller never replaces the first.
    if (!sharedController) sharedController = this;
}

DocumentController::~DocumentController()
{
    if (sharedController == this) sharedController = nullptr;
    // The list is moved out first so that documents_ is already empty while documents are deleted,
    // and each back-pointer is cleared before its delete so the dying document no longer points at
    // this controller.
    const std::vector<Document*> documents = std::move(documents_);
    for (Document* document : documents) {
        document->controller_ = nullptr;
        delete document;
    }
    // At exit the queue drops what has not started: removals of autosave files must not be lost.
    Document::waitForBackgroundAutosaves();
}

DocumentController* DocumentController::shared()
{
    return sharedController;
}

UserDefaults& DocumentController::defaults() const
{
    // With no defaults given at construction, the standard defaults are used.
    return defaults_ ? *defaults_ : UserDefaults::standard();
}

void DocumentController::presentError(const ErrorInfo& error)
{
    // A user-cancelled error shows no alert, and with no presenter at all nothing is shown.
    if (error.isUserCancelled()) return;
    AlertPresenter* presenter = alertPresenter_ ? alertPresenter_ : AlertPresenter::shared();
    if (presenter) presenter->presentError(error);
}

Document* DocumentController::addDocument(std::unique_ptr<Document> document)
{
    Document* added = document.release();
    // Only a document with neither a file nor a name is named here, so nextUntitledName sees just
    // the documents already in the list.
    if (added->fileURL().isEmpty() && added->untitledName().isEmpty()) added->setUntitledName(nextUntitledName());
    added->controller_ = this;
    documents_.push_back(added);
    return added;
}

void DocumentController::removeDocument(Document* document)
{
    // A pointer not in the list is ignored, and the signal fires only for a real removal.
    const auto found = std::find(documents_.begin(), documents_.end(), document);
    if (found == documents_.end()) return;
    documents_.erase(found);
    document->controller_ = nullptr;
    Q_EMIT documentRemoved();
}

Document* DocumentController::documentForURL(const QString& path) const
{
    // The match is exact string equality on the standardized path, and a document without a file
    // never matches, even for an empty path.
    const QString wanted = standardizedPath(path);
    for (Document* document : documents_) {
        if (!document->fileURL().isEmpty() && document->fileURL() == wanted) return document;
    }
    return nullptr;
}

QString DocumentController::nextUntitledName() const
{
    // Only untitled documents' names count. Example: with "base" and "base 2" taken it returns
    // "base 3"; with only "base 2" taken it returns "base" itself.
    QSet<QString> used;
    for (const Document* document : documents_) {
        if (document->fileURL().isEmpty()) used.insert(document->untitledName());
    }
    const QString& base = Document::untitledBaseName;
    if (!used.contains(base)) return base;
    for (int number = 2;; ++number) {
        const QString name = base + ' ' + QString::number(number);
        if (!used.contains(name)) return name;
    }
}

Document* DocumentController::documentHoldingFile(const QString& path, const Document* except) const
{
    const QString wanted = standardizedPath(path);
    struct stat target {};
    // The target is looked up once. When it does not exist, only an exact path match can be found,
    // because the device/inode comparison below is skipped.
    const bool exists = ::stat(encodedFileName(wanted).constData(), &target) == 0;
    for (Document* document : documents_) {
        if (document == except || document->fileURL().isEmpty()) continue;
        if (document->fileURL() == wanted) return document;
        struct stat held {};
        if (exists && ::stat(encodedFileName(document->fileURL()).constData(), &held) == 0 && held.st_dev == target.st_dev
            && held.st_ino == target.st_ino) {
            return document;
        }
    }
    return nullptr;
}

Document* DocumentController::openUntitledDocumentAndDisplay(bool display)
{
    // If makeDocument gives nothing, nothing is added and null is returned.
    std::unique_ptr<Document> document = makeDocument(defaultType());
    if (!document) return nullptr;
    document->setFileType(defaultType());
    Document* added = addDocument(std::move(document));
    added->makeWindowControllers();
    if (display) added->showWindows();
    return added;
}

ErrorInfo DocumentController::openError(const ErrorInfo& error, const QString& path)
{
    // The last non-empty path section, so "/a/b.txt/" still yields "b.txt".
    const QString name = path.section(u'/', -1, -1, QString::SectionSkipEmpty);
    // The error is left as is when it was a cancel, when there is no name, or when its text
    // already names the file.
    if (error.isUserCancelled() || name.isEmpty() || error.description.contains(name)) return error;
    QString reason = error.description;
    if (!error.recoverySuggestion.isEmpty()) reason += u'\n' + error.recoverySuggestion;
    // The original description, plus its suggestion, becomes the new suggestion under a headline
    // naming the file.
    return ErrorInfo{error.domain, error.code, QStringLiteral("“%1”を開けませんでした。").arg(name), reason};
}

std::unique_ptr<Document> DocumentController::makeDocumentWithContentsOfURL(const QString& path, const QString& type,
                                                                            ErrorInfo* error)
{
    std::unique_ptr<Document> document = makeDocument(type);
    if (!document) return nullptr;
    if (!document->readFromURL(standardizedPath(path), type, error)) {
        if (error) *error = openError(*error, path);
        return nullptr;
    }
    document->setFileURL(path);
    document->setFileType(type);
    // Falls back to the file's modification time on disk when reading did not set one.
    if (!document->fileModificationDate()) document->setFileModificationDate(QFileInfo(path).lastModified());
    return document;
}

bool DocumentController::mayReadFile(const QString& path, ErrorInfo* error, QString* settledCopy) const
{
    // Uses the same presenter fallback as presentError, so the settling question has someone to
    // ask.
    return settleInterruptedSave(standardizedPath(path), alertPresenter_ ? alertPresenter_ : AlertPresenter::shared(),
                                 error, settledCopy);
}

void DocumentController::openDocument(const QString& path, bool display, const OpenCompletion& completion)
{
    // An already open document is reported with alreadyOpen true and is not read again.
    if (Document* open = documentForURL(path)) {
        if (display) open->showWindows();
        if (completion) completion(open, true, std::nullopt);
        return;
    }
    ErrorInfo error;
    std::unique_ptr<Document> document;
    QString settled;
    // A refusal from mayReadFile skips the read, so the completion receives mayReadFile's error.
    if (mayReadFile(path, &error, &settled)) document = makeDocumentWithContentsOfURL(path, defaultType(), &error);
    if (!document) {
        if (completion) completion(nullptr, false, error);
        return;
    }
    // A large file is read while events are served: one of them may have opened it meanwhile.
    if (Document* open = documentForURL(path)) {
        if (display) open->showWindows();
        if (completion) completion(open, true, std::nullopt);
        return;
    }
    // The settled copy is handed over before the document joins the list.
    document->setSettledKeptCopy(settled);
    Document* added = addDocument(std::move(document));
    added->makeWindowControllers();
    if (display) added->showWindows();
    // Only a document newly read becomes a recent entry, not one found already open.
    noteNewRecentDocumentURL(path);
    if (completion) completion(added, false, std::nullopt);
}

std::vector<std::shared_ptr<AutosavedContents>> DocumentController::claimAbandonedAutosaves()
{
    std::vector<std::shared_ptr<AutosavedContents>> found;
    std::vector<ErrorInfo> refused;
    // Refused folders are collected across the whole claim and told in a single modal afterwards.
    for (auto& claimed : AutosavedContents::claimAbandoned(Document::autosaveFolder(), &refused))
        found.push_back(std::move(claimed));
    AlertPresenter* presenter = alertPresenter_ ? alertPresenter_ : AlertPresenter::shared();
    // Without a presenter the refusals go untold, but the folders claimed are still returned.
    if (!refused.empty() && presenter) presenter->runModal(AutosaveOffer::refusal(refused));
    return found;
}

std::vector<Document*> DocumentController::offerAutosavedDocuments(bool display)
{
    return offerAutosavedDocuments(display, claimAbandonedAutosaves());
}

std::vector<Document*> DocumentController::offerAutosavedDocuments(bool display,
                                                                   std::vector<std::shared_ptr<AutosavedContents>> found)
{
    AlertPresenter* presenter = alertPresenter_ ? alertPresenter_ : AlertPresenter::shared();
    // Unclaimed again as they go out of scope: the next start asks.
    if (found.empty() || !presenter) return {};

    // The pointers point into found, which stays alive across the question.
    std::vector<const AutosaveRecord*> records;
    for (const auto& autosaved : found) records.push_back(&autosaved->record());
    const Alert alert = AutosaveOffer::question(records);
    const int answer = presenter->runModal(alert);
    // Discard removes every claimed autosave. Any answer other than discard or restore returns
    // empty and lets the claims drop.
    if (answer == AutosaveOffer::discard) {
        for (const auto& autosaved : found) autosaved->remove();
        return {};
    }
    if (answer != AutosaveOffer::restore) return {};

    std::vector<Document*> reopened;
    for (auto& autosaved : found) {
        // Name and folder are copied before the shared pointer is moved into the reopen, since the
        // error message needs them afterwards.
        const QString name = autosaved->record().displayName;
        const QString folder = autosaved->folder();
        ErrorInfo error;
        if (Document* document = reopenAutosavedDocument(std::move(autosaved), display, &error)) {
            reopened.push_back(document);
            continue;
        }
        // One failure is reported and the loop goes on with the rest. The error's own description
        // is appended to the headline, and the suggestion names the folder still holding the
        // contents.
        presentError(ErrorInfo{error.domain, error.code,
                               QStringLiteral("自動保存された書類“%1”を復元できませんでした。").arg(name) + error.description,
                               QStringLiteral("自動保存された内容は“%1”に残っています。").arg(folder)});
    }
    return reopened;
}

Document* DocumentController::reopenAutosavedDocument(std::shared_ptr<AutosavedContents> autosaved, bool display,
                                                      ErrorInfo* error)
{
    const AutosaveRecord& record = autosaved->record();
    // A record without a type falls back to the default type.
    const QString type = record.fileType.isEmpty() ? defaultType() : record.fileType;
    const QString path = standardizedPath(record.fileURL);
    // The file's document when it is open already (named on the command line) with nothing of its
    // own to lose; a file taken by an edited one leaves the contents untitled.
    Document* document = path.isEmpty() ? nullptr : documentForURL(path);
    // An open document counts as taken if it has unsaved edits or already holds an autosave of its
    // own.
    const bool fileTaken = document && (document->isDocumentEdited() || document->autosaved_);
    if (fileTaken) document = nullptr;
    std::unique_ptr<Document> created;
    if (!document) {
        created = makeDocument(type);
        if (!created) {
            if (error) *error = ErrorInfo{Bundle::configuration().errorDomain, 1, QStringLiteral("書類を作れませんでした。"), {}};
            return nullptr;
        }
        created->setFileType(type);
        created->restoreAutosaveState(record.state);
        // A file taken by another document, or a record with no path, leaves the new document
        // untitled.
        if (!path.isEmpty() && !fileTaken) {
            if (!QFileInfo::exists(path)) {
                // Gone since: saving writes it again where it was.
                created->setFileURL(path);
            } else if (QString settled; mayReadFile(path, nullptr, &settled) && created->readFromURL(path, type, nullptr)) {
                // The settled copy and file URL are set only when both mayReadFile and the read
                // succeed.
                created->setSettledKeptCopy(settled);
                created->setFileURL(path);
                if (!created->fileModificationDate()) created->setFileModificationDate(QFileInfo(path).lastModified());
            }
            // A file that cannot be read now leaves the contents untitled, to be saved elsewhere.
        }
    }
    Document* target = document ? document : created.get();
    // Compared with what the document now holds of its file, not with what the question saw.
    const std::optional<QByteArray> fileBytes = target->fileURL().isEmpty() ? std::nullopt : target->lastFileContents();
    // True only when the record carries a digest, the document holds file bytes, and their digests
    // differ.
    const bool madeOverOtherContents =
        record.fileContents && fileBytes && FileContentsDigest::of(*fileBytes) != *record.fileContents;
    const std::optional<QByteArray> contents = autosaved->readContents(error);
    // Returns before autosaved_ is set, so a created document is simply dropped and never added.
    if (!contents || !target->readAutosavedContents(*contents, record.state, error)) return nullptr;
    // Set before addDocument. The document now holds the autosave, and fileTaken checks this field
    // on later reopens.
    target->autosaved_ = std::move(autosaved);
    if (created) {
        target = addDocument(std::move(created));
        // Only a created document needs adding and windows; an existing open one already has both.
        target->makeWindowControllers();
    }
    if (madeOverOtherContents) target->autosaveWasMadeOverOtherContents();
    if (display) target->showWindows();
    return target;
}

QStringList DocumentController::recentDocumentURLs() const
{
    QStringList paths;
    // Entries that are not strings, or are empty strings, are skipped.
    const auto stored = defaults().array(recentDocumentsKey);
    if (!stored) return paths;
    for (const DefaultsValue& value : *stored) {
        if (value.isString() && !value.stringValue().isEmpty()) paths.append(value.stringValue());
    }
    return paths;
}

void DocumentController::noteNewRecentDocumentURL(const QString& path)
{
    if (path.isEmpty()) return;
    // Example: with a limit of 3 and list [a,b,c], noting b gives [b,a,c]; noting d then gives
    // [d,b,a,c], which is trimmed to [d,b,a].
    QStringList paths = recentDocumentURLs();
    const QString clean = standardizedPath(path);
    paths.removeAll(clean);
    paths.prepend(clean);
    while (paths.size() > maximumRecentDocumentCount_) paths.removeLast();
    DefaultsValue::Array stored;
    for (const QString& entry : paths) stored.append(DefaultsValue(entry));
    defaults().set(recentDocumentsKey, DefaultsValue(stored));
}

void DocumentController::clearRecentDocuments()
{
    defaults().removeObject(recentDocumentsKey);
}

void DocumentController::setMaximumRecentDocumentCount(int count)
{
    // A negative count is treated as 0. The stored list is rewritten only when it is over the
    // limit, so 0 stores an empty array.
    maximumRecentDocumentCount_ = std::max(0, count);
    QStringList paths = recentDocumentURLs();
    if (paths.size() <= maximumRecentDocumentCount_) return;
    DefaultsValue::Array stored;
    for (const QString& entry : paths.mid(0, maximumRecentDocumentCount_)) stored.append(DefaultsValue(entry));
    defaults().set(recentDocumentsKey, DefaultsValue(stored));
}

void DocumentController::setAutosavingDelay(double seconds)
{
    // Example: 2.5 seconds starts a repeating 2500 ms timer. Calling again restarts the interval,
    // and 0 or less deletes the timer.
    autosavingDelay_ = std::max(0.0, seconds);
    if (autosavingDelay_ <= 0) {
        delete autosaveTimer_;
        autosaveTimer_ = nullptr;
        return;
    }
    if (!autosaveTimer_) {
        autosaveTimer_ = new QTimer(this);
        connect(autosaveTimer_, &QTimer::timeout, this, &DocumentController::autosaveAllDocuments);
    }
    autosaveTimer_->start(static_cast<int>(autosavingDelay_ * 1000));
}

void DocumentController::autosaveAllDocuments()
{
    // Iterates over a copy, so a change to documents_ during an autosave cannot invalidate the
    // loop.
    const std::vector<Document*> documents = documents_;
    for (Document* document : documents) document->autosaveInBackground();
}

bool DocumentController::closeAllDocuments()
{
    const bool keeping = keepsWindows();
    // Untitled text has no file to go back to: while windows are kept it waits in its autosave,
    // unasked. One whose autosave cannot be written is asked about like the others.
    std::vector<QPointer<Document>> kept;
    if (keeping) {
        for (Document* document : documents_) {
            ErrorInfo ignored;
            // A document is kept only if it is untitled, edited, its autosave succeeded, and it
            // has an autosave folder.
            if (document->fileURL().isEmpty() && document->isDocumentEdited() && document->autosave(&ignored)
                && !document->autosaveFolderPath().isEmpty())
                kept.emplace_back(document);
        }
    }
    const std::optional<SessionRecord> record =
        keeping ? std::optional<SessionRecord>(windowCapture_(documents_)) : std::nullopt;
    const auto isKept = [&kept](const Document* document) {
        return std::find(kept.begin(), kept.end(), document) != kept.end();
    };

    // While this flag is set, documentWillClose does not overwrite lastClosed_.
    closingAll_ = true;
    // Every return goes through this, so the flag is cleared on a cancel as well.
    const auto finished = [this](bool all) {
        closingAll_ = false;
        return all;
    };
    // A question runs its own event loop, in which another road may close a later document.
    std::vector<QPointer<Document>> documents(documents_.begin(), documents_.end());
    for (const QPointer<Document>& document : documents) {
        if (!document || isKept(document)) continue;
        // The question names the document: the user sees it first, its tab brought forward.
        if (document->isDocumentEdited()) document->showWindows();
        // canClose may ask a question, during which the document can be destroyed, so the pointer
        // is checked again.
        if (!document || !document->canClose()) return finished(false);
        if (document) document->close();
    }
    // Kept documents close only after every other one agreed; a cancel earlier leaves them open.
    for (const QPointer<Document>& document : kept) {
        if (document) document->closeKeepingAutosave();
    }
    if (record) {
        // The full record replaces any single-document record kept earlier.
        lastClosed_.reset();
        ErrorInfo ignored;  // the documents are closed and their text kept: nothing is left to ask
        record->write(&ignored);
    }
    return finished(true);
}

bool DocumentController::keepWindows(ErrorInfo* error)
{
    // Returns true and writes nothing when no capture is set.
    if (!keepsWindows()) return true;
    std::optional<SessionRecord> record;
    // With no documents open, the record kept by documentWillClose is taken and cleared; if none
    // was kept, this returns true.
    if (!documents_.empty())
        record = windowCapture_(documents_);
    else
        record = std::exchange(lastClosed_, std::nullopt);
    return !record || record->write(error);
}

void DocumentController::documentWillClose(Document* document)
{
    // Captures only when the sole remaining document closes on its own, so the next keepWindows
    // can still write its windows.
    if (!keepsWindows() || closingAll_ || documents_.size() != 1 || documents_.front() != document) return;
    lastClosed_ = windowCapture_({document});
}

}  // namespace korimado
