#pragma once

#include "platform/documents/SessionRecord.h"
#include "platform/foundation/ErrorInfo.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace korimado {

class AlertPresenter;
class AutosavedContents;
class Document;
class FilePanels;
class UserDefaults;

// The documents of the process: creating, opening and closing them, untitled names, the recent
// documents (kept in user defaults) and the autosave timer.
class DocumentController : public QObject {
    Q_OBJECT

public:
    using OpenCompletion = std::function<void(Document* document, bool alreadyOpen, std::optional<ErrorInfo> error)>;

    explicit DocumentController(UserDefaults* defaults = nullptr);
    ~DocumentController() override;

    // The first controller created; null when there is none.
    static DocumentController* shared();

    virtual QString defaultType() const = 0;
    // A new, empty document of the class for type.
    virtual std::unique_ptr<Document> makeDocument(const QString& type) = 0;

    const std::vector<Document*>& documents() const { return documents_; }
    // Takes ownership; an untitled document gets its untitled name here.
    Document* addDocument(std::unique_ptr<Document> document);
    // Gives the document up without deleting it (the document deletes itself when closing).
    void removeDocument(Document* document);
    Document* documentForURL(const QString& path) const;
    // The document other than except whose file is path: by its name, or by a second name (a link
    // or another spelling) of the same file. Null when none.
    Document* documentHoldingFile(const QString& path, const Document* except) const;

    // New: an untitled document of the default type, with its windows.
    Document* openUntitledDocumentAndDisplay(bool display);
    // The error of a failed open, naming the file when its own words do not: several files opened
    // at once each need their own name in their alert.
    static ErrorInfo openError(const ErrorInfo& error, const QString& path);
    // A document read from path, not yet added. A failure names the file (openError).
    std::unique_ptr<Document> makeDocumentWithContentsOfURL(const QString& path, const QString& type, ErrorInfo* error);
    // Before a document reads path from disk, on whichever road: a cut-off save in place is
    // settled with the user (settleInterruptedSave). False, with the error, when it is not to be read.
    // settledCopy: what the reading document is to keep (Document::setSettledKeptCopy).
    bool mayReadFile(const QString& path, ErrorInfo* error, QString* settledCopy = nullptr) const;
    // Opens path, or finds the document that has it open. The completion runs before returning.
    virtual void openDocument(const QString& path, bool display, const OpenCompletion& completion);

    // Recent documents, newest first.
    QStringList recentDocumentURLs() const;
    void noteNewRecentDocumentURL(const QString& path);
    void clearRecentDocuments();
    int maximumRecentDocumentCount() const { return maximumRecentDocumentCount_; }
    void setMaximumRecentDocumentCount(int count);

    // Seconds between autosaves of edited documents; 0 turns autosaving off.
    double autosavingDelay() const { return autosavingDelay_; }
    void setAutosavingDelay(double seconds);
    void autosaveAllDocuments();

    // At start-up: the autosaves no running process holds, left by a crash or a kill. Asks once
    // whether to reopen them as edited documents (beside their files, else untitled) or to discard
    // them; "later", or nobody to ask, leaves them for the next start. Returns the documents reopened.
    std::vector<Document*> offerAutosavedDocuments(bool display);
    // The same question about the autosaves given.
    std::vector<Document*> offerAutosavedDocuments(bool display, std::vector<std::shared_ptr<AutosavedContents>> found);
    // The autosaves no running process holds, held by this one until let go. Folders refused as
    // unsafe are told at once.
    std::vector<std::shared_ptr<AutosavedContents>> claimAbandonedAutosaves();
    // Reopens one claimed autosave as an edited document, which keeps it as its own autosave. Null,
    // with the error, when the contents cannot be read: the files then stay.
    Document* reopenAutosavedDocument(std::shared_ptr<AutosavedContents> autosaved, bool display, ErrorInfo* error);

    // Asks about every edited document in turn; false (and nothing more is closed) on a cancel.
    // While windows are kept, the edited untitled documents are not asked about: their text goes
    // to their autosaves, and the record of the windows is written once all are closed.
    bool closeAllDocuments();

    // Keeping the windows for the next start: capture tells what the windows of the documents
    // given are. None (the default) keeps nothing.
    using WindowCapture = std::function<SessionRecord(const std::vector<Document*>& documents)>;
    void setWindowCapture(WindowCapture capture) { windowCapture_ = std::move(capture); }
    bool keepsWindows() const { return static_cast<bool>(windowCapture_); }
    // Writes the record of the open documents' windows (their autosaves written before); with none
    // open, of the last one closed. False, with the error, when it could not be written.
    bool keepWindows(ErrorInfo* error);
    // Called by a document about to close, its windows still open.
    void documentWillClose(Document* document);

    AlertPresenter* alertPresenter() const { return alertPresenter_; }
    void setAlertPresenter(AlertPresenter* presenter) { alertPresenter_ = presenter; }
    FilePanels* filePanels() const { return filePanels_; }
    void setFilePanels(FilePanels* panels) { filePanels_ = panels; }
    UserDefaults& defaults() const;
    // Shows an error in the standard alert.
    void presentError(const ErrorInfo& error);

    static inline const QString recentDocumentsKey = QStringLiteral("recentDocuments");

Q_SIGNALS:
    // A document left the list: it closed.
    void documentRemoved();

private:
    QString nextUntitledName() const;

    std::vector<Document*> documents_;
    UserDefaults* defaults_;
    AlertPresenter* alertPresenter_ = nullptr;
    FilePanels* filePanels_ = nullptr;
    int maximumRecentDocumentCount_ = 30;
    double autosavingDelay_ = 0;
    QTimer* autosaveTimer_ = nullptr;
    WindowCapture windowCapture_;
    std::optional<SessionRecord> lastClosed_;  // the windows of the last document closed by hand
    bool closingAll_ = false;
};

}  // namespace korimado
