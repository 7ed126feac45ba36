/*
 * Drives Document and DocumentController through gtest cases covering the change count, untitled
 * names, recent files, open, save, close, revert, autosave and crash recovery. BytesDocument keeps
 * its bytes in memory and can be made to fail writes. GatedDocument holds each background autosave
 * job on a shared Gate, so a case can close, save or revert while a write is still running. Each
 * case wires a controller to queued alert answers and save-panel results, and those must be queued
 * before the call that shows them. It then runs the event loop with spinUntil and flushes deferred
 * deletes before checking documents and files on disk.
 */
#include "platform/documents/Document.h"
#include "platform/documents/DocumentController.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "platform/ui/ScriptedFilePanels.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/WindowController.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

using namespace korimado;
using korimado::test::TempDir;
using korimado::test::readFile;
using korimado::test::spinUntil;

namespace {

// Minimal document whose whole content is one byte array, read in and written out unchanged, with
// a switch that makes every write fail.
class BytesDocument : public Document {
public:
    // Read by data() and by GatedDocument's job snapshot; cases set it directly to stand for
    // typing.
    QByteArray contents;
    // When true, data() returns no bytes and fills in an error whose description later shows up in
    // alert text.
    bool failWrites = false;

    // Takes the file bytes as they are, whatever the type, and never fails.
    bool readFromData(const QByteArray& data, const QString&, ErrorInfo*) override
    {
        contents = data;
        return true;
    }
    // Returns the current bytes, or nullopt with an error when failWrites is set; the description
    // is matched in alert message text.
    std::optional<QByteArray> data(const QString&, ErrorInfo* error) override
    {
        if (failWrites) {
            // The error pointer may be null, and then only the nullopt reports the failure.
            if (error) *error = ErrorInfo{"Test", 7, "書けません", {}};
            return std::nullopt;
        }
        return contents;
    }
    // One window controller per document, which the untitled-name case checks with a count of 1.
    void makeWindowControllers() override { addWindowController(std::make_unique<WindowController>()); }
    // Every type and save operation gets "txt", which gives the ".txt" the save panel proposes and
    // autosave names keep.
    QString fileNameExtension(const QString&, SaveOperation) const override { return "txt"; }
};

// Controller that makes a BytesDocument for any type and names plain text as its default.
class BytesController : public DocumentController {
public:
    using DocumentController::DocumentController;
    QString defaultType() const override { return "public.plain-text"; }
    // The type argument is ignored, so every opened or untitled document is a BytesDocument.
    std::unique_ptr<Document> makeDocument(const QString&) override { return std::make_unique<BytesDocument>(); }
};

// Per-case setup: in-memory defaults plus queued alert answers and save-panel results, all hooked
// to one controller.
struct Fixture {
    UserDefaults defaults;  // in memory
    ScriptedAlertPresenter alerts;
    ScriptedFilePanels panels;
    // Declared after defaults, alerts and panels, so those exist when it is built and, being
    // destroyed in reverse order, outlive it.
    BytesController controller{&defaults};
    Fixture()
    {
        // Hooked up in the constructor, before any case can trigger an alert or a save panel.
        controller.setAlertPresenter(&alerts);
        controller.setFilePanels(&panels);
    }
};

// Holds each background autosave inside its job until the test lets it go, and notes where it ran.
// Shared with the jobs, which may outlive the document.
struct Gate {
    // Released once by each job as it starts; a case waits on it, with a bound, to know a write is
    // in flight.
    QSemaphore started;
    // The job waits on this; each release by the case lets one job finish, and a permit released
    // early lets the next job pass at once.
    QSemaphore release;
    // Counts job runs, so a case can show that a tick during a running write started nothing new.
    std::atomic<int> jobs{0};
    // Atomic because the job writes it on its own thread while the case reads it on the main
    // thread.
    std::atomic<bool> ranOnMainThread{false};
};

class GatedDocument : public BytesDocument {
public:
    // Held by shared pointer so a job captured in flight keeps the gate alive after its document
    // is destroyed.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    // Builds the background job that the autosave runs; the bytes are taken at this call and not
    // when the job runs.
    DataJob dataJob(const QString&) override
    {
        // Copying contents here is why edits made during the write stay out of the file: a job
        // started on "first" writes "first" even after contents becomes "second".
        return [gate = gate, bytes = contents](ErrorInfo*) -> std::optional<QByteArray> {
            ++gate->jobs;
            // Overwritten by each job, so it reflects the most recent run only.
            gate->ranOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            gate->started.release();
            // Bounded, so that a failing test cannot hang the queue for the rest of the run.
            if (!gate->release.tryAcquire(1, 10000)) return std::nullopt;
            // Returned only after the case releases the gate; the timeout path returns nullopt
            // instead.
            return bytes;
        };
    }
};

// Same controller, but every document it makes is gated.
class GatedController : public BytesController {
public:
    using BytesController::BytesController;
    std::unique_ptr<Document> makeDocument(const QString&) override { return std::make_unique<GatedDocument>(); }
};

// Has no file panels, so its cases only save documents that already have a file.
struct GatedFixture {
    UserDefaults defaults;
    ScriptedAlertPresenter alerts;
    GatedController controller{&defaults};
    GatedFixture() { controller.setAlertPresenter(&alerts); }

    // Relies on openDocument calling its callback before it returns, as the other cases also
    // assume; returns null when the open fails.
    GatedDocument* open(const QString& path)
    {
        Document* opened = nullptr;
        controller.openDocument(path, false, [&](Document* d, bool, auto) { opened = d; });
        return static_cast<GatedDocument*>(opened);
    }
};

// Delivers pending deleteLater events now, so closed documents are really destroyed before the
// case counts documents or checks files.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// Traces the count: done, done gives 2; undone gives 1, edited; undone gives 0, clean.
TEST(DocumentTest, ChangeCountFollowsDoneUndoneRedoneAndCleared)
{
    BytesDocument document;
    EXPECT_FALSE(document.isDocumentEdited());
    document.updateChangeCount(Document::ChangeType::done);
    document.updateChangeCount(Document::ChangeType::done);
    document.updateChangeCount(Document::ChangeType::undone);
    EXPECT_TRUE(document.isDocumentEdited());
    document.updateChangeCount(Document::ChangeType::undone);
    EXPECT_FALSE(document.isDocumentEdited());
    // Undoing past the saved state is an edit too.
    document.updateChangeCount(Document::ChangeType::undone);
    // At -1 after a third undo; the redo brings it back to 0, which is clean again, and cleared
    // resets it whatever it was.
    EXPECT_TRUE(document.isDocumentEdited());
    document.updateChangeCount(Document::ChangeType::redone);
    EXPECT_FALSE(document.isDocumentEdited());
    document.updateChangeCount(Document::ChangeType::done);
    document.updateChangeCount(Document::ChangeType::cleared);
    EXPECT_FALSE(document.isDocumentEdited());
    // No undo manager exists until asked for; setHasUndoManager(true) makes one.
    EXPECT_FALSE(document.hasUndoManager());
    document.setHasUndoManager(true);
    EXPECT_NE(document.undoManager(), nullptr);
}

TEST(DocumentTest, UntitledNamesAndRecentDocuments)
{
    Fixture f;
    Document* first = f.controller.openUntitledDocumentAndDisplay(false);
    Document* second = f.controller.openUntitledDocumentAndDisplay(false);
    Document* third = f.controller.openUntitledDocumentAndDisplay(false);
    // The first untitled document has the base name alone, later ones get " 2", " 3" by the lowest
    // number not in use.
    EXPECT_EQ(first->displayName(), "名称未設定");
    EXPECT_EQ(second->displayName(), "名称未設定 2");
    EXPECT_EQ(third->displayName(), "名称未設定 3");
    EXPECT_EQ(first->windowControllers().size(), 1u);
    // A freed name is taken again.
    second->close();
    // Destroys the closed second document before the next open picks a name, so " 2" is free
    // again.
    flushDeletes();
    EXPECT_EQ(f.controller.openUntitledDocumentAndDisplay(false)->displayName(), "名称未設定 2");

    TempDir dir;
    const QString a = dir.write("a.txt", "a");
    const QString b = dir.write("b.txt", "b");
    f.controller.noteNewRecentDocumentURL(a);
    f.controller.noteNewRecentDocumentURL(b);
    // The same file reached through "/./"; the list still holds two entries, so paths are
    // normalized before comparing.
    f.controller.noteNewRecentDocumentURL(dir.path() + "/./a.txt");
    EXPECT_EQ(f.controller.recentDocumentURLs(), (QStringList{a, b}));
    // Kept in user defaults, so a new controller sees them.
    BytesController later(&f.defaults);
    EXPECT_EQ(later.recentDocumentURLs(), (QStringList{a, b}));
    // Lowering the maximum trims the stored list at once, here to one entry.
    f.controller.setMaximumRecentDocumentCount(1);
    EXPECT_EQ(f.controller.recentDocumentURLs(), QStringList{a});
    f.controller.clearRecentDocuments();
    EXPECT_TRUE(f.controller.recentDocumentURLs().isEmpty());
}

TEST(DocumentTest, OpeningFindsTheOpenDocumentAndReportsErrors)
{
    Fixture f;
    TempDir dir;
    const QString path = dir.write("a.txt", "hello");
    Document* opened = nullptr;
    bool wasOpen = true;
    f.controller.openDocument(path, false, [&](Document* d, bool alreadyOpen, std::optional<ErrorInfo> error) {
        opened = d;
        wasOpen = alreadyOpen;
        EXPECT_FALSE(error);
    });
    ASSERT_NE(opened, nullptr);
    EXPECT_FALSE(wasOpen);
    // readFromData received the file's bytes, and the open also recorded the path as recent.
    EXPECT_EQ(static_cast<BytesDocument*>(opened)->contents, "hello");
    EXPECT_EQ(opened->fileURL(), path);
    EXPECT_EQ(f.controller.recentDocumentURLs(), QStringList{path});

    // The path goes through a folder "x" that does not exist, yet it must resolve to the open
    // document and report it as already open.
    f.controller.openDocument(dir.path() + "/x/../a.txt", false, [&](Document* d, bool alreadyOpen, auto) {
        EXPECT_EQ(d, opened);
        EXPECT_TRUE(alreadyOpen);
    });
    std::optional<ErrorInfo> failure;
    // A missing file gives a null document and an error, and adds nothing to the controller's
    // list.
    f.controller.openDocument(dir.file("missing.txt"), false, [&](Document* d, bool, std::optional<ErrorInfo> error) {
        EXPECT_EQ(d, nullptr);
        failure = error;
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(f.controller.documents().size(), 1u);
}

TEST(DocumentTest, SavingAsksForAPathAndPresentsErrors)
{
    Fixture f;
    TempDir dir;
    // Starts edited, so saving has something to write and must ask for a path, the document having
    // no file yet.
    auto* document = static_cast<BytesDocument*>(f.controller.openUntitledDocumentAndDisplay(false));
    document->contents = "new text";
    document->updateChangeCount(Document::ChangeType::done);

    // Cancelled panel: nothing saved.
    EXPECT_FALSE(document->saveDocument());
    ASSERT_EQ(f.panels.savePanels().size(), 1);
    // The proposed name is the display name plus the extension from fileNameExtension.
    EXPECT_EQ(f.panels.savePanels()[0].nameFieldValue, "名称未設定.txt");

    const QString path = dir.file("saved.txt");
    // Queues the panel's next result, choosing path, so the following save goes through.
    f.panels.enqueueSave({true, path});
    EXPECT_TRUE(document->saveDocument());
    EXPECT_EQ(readFile(path), "new text");
    EXPECT_EQ(document->fileURL(), path);
    // A successful save clears the edited state and notes the file as recent.
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(f.controller.recentDocumentURLs(), QStringList{path});

    // The write now fails: the error's description is shown as the alert's message and the file
    // keeps its earlier bytes.
    document->failWrites = true;
    EXPECT_FALSE(document->saveDocument());
    ASSERT_EQ(f.alerts.shown().size(), 1);
    EXPECT_EQ(f.alerts.shown()[0].messageText, "書けません");
    EXPECT_EQ(readFile(path), "new text");
}

TEST(DocumentTest, ClosingAsksAboutUnsavedChanges)
{
    Fixture f;
    TempDir dir;
    const QString path = dir.write("a.txt", "old");
    Document* document = nullptr;
    f.controller.openDocument(path, false, [&](Document* d, bool, auto) { document = d; });
    ASSERT_NE(document, nullptr);
    static_cast<BytesDocument*>(document)->contents = "new";
    document->updateChangeCount(Document::ChangeType::done);

    // Answers are consumed in order, one per alert, so each is queued right before the call that
    // asks.
    f.alerts.enqueueAnswer(1);  // キャンセル
    EXPECT_FALSE(document->canClose());
    ASSERT_EQ(f.alerts.shown().size(), 1);
    EXPECT_EQ(f.alerts.shown()[0].messageText, "書類“a.txt”に加えた変更を保存しますか？");
    EXPECT_EQ(f.alerts.shown()[0].buttons, (QStringList{"保存", "キャンセル", "保存しない"}));

    f.alerts.enqueueAnswer(0);  // 保存
    // Saving from the close question writes the new bytes and lets the close go ahead.
    EXPECT_TRUE(document->canClose());
    EXPECT_EQ(readFile(path), "new");

    // Edited again so closeAllDocuments has something to ask about.
    document->updateChangeCount(Document::ChangeType::done);
    f.alerts.enqueueAnswer(1);
    // One cancelled question stops the whole close and leaves the document open.
    EXPECT_FALSE(f.controller.closeAllDocuments());
    EXPECT_EQ(f.controller.documents().size(), 1u);
    f.alerts.enqueueAnswer(2);  // 保存しない
    // Choosing not to save closes it; the flush then destroys it.
    EXPECT_TRUE(f.controller.closeAllDocuments());
    EXPECT_TRUE(f.controller.documents().empty());
    flushDeletes();
    EXPECT_EQ(readFile(path), "new");

    // Nobody to ask: an edited document stays open.
    BytesDocument orphan;
    orphan.updateChangeCount(Document::ChangeType::done);
    EXPECT_FALSE(orphan.canClose());
}

// A question runs its own event loop: an event served inside it that closes the document again
// must not put a second question over the first, whose answer alone decides.
TEST(DocumentTest, TheSaveQuestionIsAskedOnceAtATime)
{
    // Presenter that re-enters canClose from inside its first question, as an event served in the
    // modal loop would, and always answers don't save.
    struct AskingAgain : AlertPresenter {
        Document* document = nullptr;
        int shown = 0;
        std::optional<bool> inner;
        int runModal(const Alert&) override
        {
            // The nested call must return false without showing a second alert, which the count of
            // 1 confirms.
            if (++shown == 1) inner = document->canClose();
            return 2;  // 保存しない
        }
    } presenter;
    // Installed globally for documents without a controller; reset at the end because the
    // presenter is a local that dies when the case returns.
    AlertPresenter::setShared(&presenter);
    BytesDocument document;
    presenter.document = &document;
    document.updateChangeCount(Document::ChangeType::done);
    // The outer answer alone decides: don't save lets the close proceed.
    EXPECT_TRUE(document.canClose());
    EXPECT_EQ(presenter.shown, 1);
    EXPECT_EQ(presenter.inner, std::optional<bool>(false));
    // Once answered, the next close asks again.
    EXPECT_TRUE(document.canClose());
    EXPECT_EQ(presenter.shown, 2);
    AlertPresenter::setShared(nullptr);
}

TEST(DocumentTest, AutosaveGoesToTheRecoveryFolderNeverInPlace)
{
    Fixture f;
    TempDir dir;
    const QString path = dir.write("a.txt", "on disk");
    Document* document = nullptr;
    f.controller.openDocument(path, false, [&](Document* d, bool, auto) { document = d; });
    ASSERT_NE(document, nullptr);
    static_cast<BytesDocument*>(document)->contents = "unsaved";
    document->updateChangeCount(Document::ChangeType::done);

    // The write finishes asynchronously, so the case runs the event loop until the document
    // reports nothing left to autosave.
    f.controller.autosaveAllDocuments();
    ASSERT_TRUE(spinUntil([&] { return !document->hasUnautosavedChanges(); }));
    const QString autosaved = document->autosavedContentsFileURL();
    ASSERT_FALSE(autosaved.isEmpty());
    // Recovery copies live under the data home's Korimado/Autosave folder, not next to the
    // document.
    EXPECT_TRUE(autosaved.startsWith(korimado::test::testDataHome() + "/Korimado/Autosave/"));
    EXPECT_EQ(readFile(autosaved), "unsaved");
    EXPECT_EQ(readFile(path), "on disk");
    // An autosave does not count as a save: the document stays edited and its file is untouched.
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_FALSE(document->hasUnautosavedChanges());

    // Saving for real drops the recovery copy.
    ASSERT_TRUE(document->saveDocument());
    EXPECT_FALSE(QFileInfo::exists(autosaved));
    EXPECT_EQ(readFile(path), "unsaved");

    // Reverting asks only when there is something to lose.
    static_cast<BytesDocument*>(document)->contents = "again";
    document->updateChangeCount(Document::ChangeType::done);
    // Answer 1 cancels the revert; answer 0 reverts to the last saved bytes, "unsaved", and clears
    // the edited state.
    f.alerts.enqueueAnswer(1);
    EXPECT_FALSE(document->revertDocumentToSaved());
    f.alerts.enqueueAnswer(0);
    EXPECT_TRUE(document->revertDocumentToSaved());
    EXPECT_EQ(static_cast<BytesDocument*>(document)->contents, "unsaved");
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST(DocumentTest, AutosaveFitsLongNamesAndReportsAFailureOnce)
{
    Fixture f;
    TempDir dir;
    // 83 three-byte characters: the document's own name fits, the autosave suffix on it would not.
    const QString path = dir.write(QString(83, QChar(0x3042)) + ".txt", "on disk");
    Document* document = nullptr;
    f.controller.openDocument(path, false, [&](Document* d, bool, auto) { document = d; });
    ASSERT_NE(document, nullptr);
    static_cast<BytesDocument*>(document)->contents = "unsaved";
    document->updateChangeCount(Document::ChangeType::done);
    f.controller.autosaveAllDocuments();
    ASSERT_TRUE(spinUntil([&] { return !document->hasUnautosavedChanges(); }));
    const QString autosaved = document->autosavedContentsFileURL();
    EXPECT_EQ(readFile(autosaved), "unsaved");
    // The autosave name is shortened to fit 255 bytes in the file-system encoding while keeping
    // ".txt".
    EXPECT_LE(QFile::encodeName(QFileInfo(autosaved).fileName()).size(), 255);
    EXPECT_TRUE(QFileInfo(autosaved).fileName().endsWith(".txt"));
    EXPECT_TRUE(f.alerts.shown().isEmpty());

    // The recovery folder cannot be made: the user hears of it once, not at every tick.
    ASSERT_TRUE(document->saveDocument());
    QDir(Document::autosaveFolder()).removeRecursively();
    dir.write("blocker", "");
    // A plain file put where the recovery folder belongs makes creating the folder fail.
    ASSERT_TRUE(QFile::rename(dir.file("blocker"), Document::autosaveFolder()));
    static_cast<BytesDocument*>(document)->contents = "lost?";
    document->updateChangeCount(Document::ChangeType::done);
    f.controller.autosaveAllDocuments();
    // Two ticks with the same failure must give one alert.
    f.controller.autosaveAllDocuments();
    ASSERT_EQ(f.alerts.shown().size(), 1);
    // The message begins with the document's name; the error text follows it.
    EXPECT_TRUE(f.alerts.shown()[0].messageText.startsWith(
        QStringLiteral("書類“%1”を自動保存できませんでした。").arg(document->displayName())));

    // Once it works again, a later failure is told again.
    ASSERT_TRUE(QFile::remove(Document::autosaveFolder()));
    f.controller.autosaveAllDocuments();
    ASSERT_TRUE(spinUntil([&] { return !document->hasUnautosavedChanges(); }));
    EXPECT_EQ(readFile(document->autosavedContentsFileURL()), "lost?");
    // The success that follows shows nothing, and the alert count stays at 1.
    EXPECT_EQ(f.alerts.shown().size(), 1);
    // Saving at the end removes the recovery copy, so none from this case stays in the shared
    // autosave location.
    ASSERT_TRUE(document->saveDocument());
}

TEST(DocumentTest, TimerAutosaveWritesOffTheMainThreadAndCountsOnlyWithoutLaterEdits)
{
    GatedFixture f;
    TempDir dir;
    GatedDocument* document = f.open(dir.write("a.txt", "on disk"));
    ASSERT_NE(document, nullptr);
    document->contents = "first";
    document->updateChangeCount(Document::ChangeType::done);

    f.controller.autosaveAllDocuments();
    // Waits, for at most 10 s, until the job has started and is held at the gate.
    ASSERT_TRUE(document->gate->started.tryAcquire(1, 10000));
    EXPECT_FALSE(document->gate->ranOnMainThread);
    // The main thread goes on while the job is held.
    bool ranMeanwhile = false;
    // Posted to the main thread; it runs while the job is held, so the write does not block the
    // main thread.
    MainQueue::async([&] { ranMeanwhile = true; });
    EXPECT_TRUE(spinUntil([&] { return ranMeanwhile; }));
    EXPECT_TRUE(document->isAutosavingInBackground());

    // Typed during the write: not in the file, so still to be autosaved. A tick meanwhile starts
    // nothing new.
    document->contents = "second";
    // Done then undone returns the count to its value when the job took its snapshot, yet
    // unsaved-to-autosave changes are still expected afterwards, so any change during the write
    // counts, not the net count.
    document->updateChangeCount(Document::ChangeType::done);
    document->updateChangeCount(Document::ChangeType::undone);
    // A tick while a write runs must not start a second job; jobs stays at 1.
    f.controller.autosaveAllDocuments();
    document->gate->release.release();
    ASSERT_TRUE(spinUntil([&] { return !document->isAutosavingInBackground(); }));
    EXPECT_EQ(document->gate->jobs, 1);
    // The file holds the snapshot, "first", not what was typed during the write.
    EXPECT_EQ(readFile(document->autosavedContentsFileURL()), "first");
    EXPECT_TRUE(document->hasUnautosavedChanges());

    // Released ahead of time so the next job passes the gate without waiting.
    document->gate->release.release();
    f.controller.autosaveAllDocuments();
    ASSERT_TRUE(spinUntil([&] { return !document->hasUnautosavedChanges(); }));
    EXPECT_EQ(readFile(document->autosavedContentsFileURL()), "second");
    EXPECT_TRUE(f.alerts.shown().isEmpty());
    ASSERT_TRUE(document->saveDocument());
}

TEST(DocumentTest, CloseSaveOrRevertDuringABackgroundAutosaveLeaveNoAutosaveFile)
{
    GatedFixture f;
    TempDir dir;
    enum class Step { close, save, revert };
    // Each pass reuses a.txt; the document is closed at its end, so the next open reads the file
    // afresh instead of finding the old document.
    for (const Step step : {Step::close, Step::save, Step::revert}) {
        GatedDocument* document = f.open(dir.write("a.txt", "on disk"));
        ASSERT_NE(document, nullptr);
        // Becomes null once the document is destroyed, which only the close step does.
        const QPointer<Document> alive(document);
        document->contents = "unsaved";
        document->updateChangeCount(Document::ChangeType::done);
        f.controller.autosaveAllDocuments();
        ASSERT_TRUE(document->gate->started.tryAcquire(1, 10000));
        // The autosave path is already known while the job is held, before anything is written.
        const QString autosaved = document->autosavedContentsFileURL();
        ASSERT_FALSE(autosaved.isEmpty());

        switch (step) {
        case Step::close: document->close(); break;
        case Step::save: ASSERT_TRUE(document->saveDocument()); break;
        case Step::revert: ASSERT_TRUE(document->revertToContentsOfURL(document->fileURL(), "public.plain-text", nullptr)); break;
        }
        // Released only after the step, so the job finishes after the document was closed, saved
        // or reverted, and its file must not remain.
        document->gate->release.release();
        // Blocks until every background job is done, including the removal of its file.
        Document::waitForBackgroundAutosaves();
        ASSERT_TRUE(spinUntil([&] { return !alive || !alive->isAutosavingInBackground(); }));
        flushDeletes();
        EXPECT_FALSE(QFileInfo::exists(autosaved));
        if (alive) {
            // After a save or revert the document no longer points at an autosave and has nothing
            // left to autosave.
            EXPECT_TRUE(alive->autosavedContentsFileURL().isEmpty());
            EXPECT_FALSE(alive->hasUnautosavedChanges());
            alive->close();
            flushDeletes();
        }
    }
    EXPECT_TRUE(f.alerts.shown().isEmpty());
}

TEST(DocumentTest, QuittingRightAfterACloseDuringABackgroundAutosaveLeavesNoAutosaveFile)
{
    TempDir dir;
    QString autosaved;
    std::atomic<bool> released{false};
    // Declared outside the scope so the thread outlives the fixture whose destruction it is meant
    // to race.
    std::thread releaser;
    {
        GatedFixture f;
        GatedDocument* document = f.open(dir.write("a.txt", "on disk"));
        ASSERT_NE(document, nullptr);
        document->contents = "unsaved";
        document->updateChangeCount(Document::ChangeType::done);
        f.controller.autosaveAllDocuments();
        ASSERT_TRUE(document->gate->started.tryAcquire(1, 10000));
        autosaved = document->autosavedContentsFileURL();
        // Copied so the thread keeps the gate after the document is destroyed.
        const std::shared_ptr<Gate> gate = document->gate;
        document->close();
        flushDeletes();
        // The write ends only after the controller began to go away, as at exit, when nothing
        // of the event loop runs any more.
        releaser = std::thread([gate, &released] {
            // The pause lets the scope end and the fixture start its destruction before the job is
            // released.
            QThread::msleep(50);
            released = true;
            gate->release.release();
        });
    }
    // The controller waited for the write and the removal behind it.
    const bool waited = released;
    if (releaser.joinable()) releaser.join();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(QFileInfo::exists(autosaved));
}

TEST(DocumentTest, BackgroundAutosaveFailureIsReportedOnce)
{
    Fixture f;
    TempDir dir;
    Document* opened = nullptr;
    f.controller.openDocument(dir.write("a.txt", "on disk"), false, [&](Document* d, bool, auto) { opened = d; });
    // A plain BytesDocument, so the background write reaches data() and fails when failWrites is
    // set.
    auto* document = static_cast<BytesDocument*>(opened);
    ASSERT_NE(document, nullptr);
    document->contents = "unsaved";
    document->failWrites = true;
    document->updateChangeCount(Document::ChangeType::done);
    // Two ticks fail the same way; the case waits for each to finish before the next.
    for (int tick = 0; tick < 2; ++tick) {
        f.controller.autosaveAllDocuments();
        ASSERT_TRUE(spinUntil([&] { return !document->isAutosavingInBackground(); }));
    }
    ASSERT_EQ(f.alerts.shown().size(), 1);
    // Message format: the document's name in the fixed text, followed by the error's description
    // from data().
    EXPECT_EQ(f.alerts.shown()[0].messageText,
              QStringLiteral("書類“a.txt”を自動保存できませんでした。書けません"));
    // A failed autosave leaves the changes still to be autosaved.
    EXPECT_TRUE(document->hasUnautosavedChanges());

    // Working again, then failing again: told again.
    document->failWrites = false;
    f.controller.autosaveAllDocuments();
    ASSERT_TRUE(spinUntil([&] { return !document->hasUnautosavedChanges(); }));
    document->failWrites = true;
    // A new edit plus a failing write after a success gives a second alert.
    document->updateChangeCount(Document::ChangeType::done);
    f.controller.autosaveAllDocuments();
    ASSERT_TRUE(spinUntil([&] { return !document->isAutosavingInBackground(); }));
    EXPECT_EQ(f.alerts.shown().size(), 2);
    document->failWrites = false;
    ASSERT_TRUE(document->saveDocument());
}

namespace {

// Leaves autosaves behind as a crash or a kill would: documents gone without being closed.
void leaveAutosaves(const QList<std::pair<QString, QByteArray>>& documents)
{
    // This fixture dies at the end of the function without its documents being closed, so their
    // autosaves stay on disk.
    Fixture dead;
    for (const auto& [path, contents] : documents) {
        Document* document = nullptr;
        // An empty path stands for an untitled document.
        if (path.isEmpty()) {
            document = dead.controller.openUntitledDocumentAndDisplay(false);
        } else {
            dead.controller.openDocument(path, false, [&](Document* d, bool, auto) { document = d; });
        }
        // An ASSERT here only returns from the helper; the caller's folder count then catches the
        // failure.
        ASSERT_NE(document, nullptr);
        static_cast<BytesDocument*>(document)->contents = contents;
        document->updateChangeCount(Document::ChangeType::done);
        ErrorInfo error;
        // Autosaves synchronously and prints the error's description on failure.
        ASSERT_TRUE(document->autosave(&error)) << error.description.toStdString();
    }
}

QStringList autosaveFolders()
{
    // Lists the subfolders of the recovery folder; a document's autosave sits in one of them, one
    // per document.
    return QDir(Document::autosaveFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(DocumentTest, AutosavesLeftByAKillAreOfferedThenKeptOrDiscarded)
{
    TempDir dir;
    const QString path = dir.write("a.txt", "on disk");
    // One document with a file and one untitled, each with unsaved bytes.
    leaveAutosaves({{path, "typed before the kill"}, {QString(), "never saved"}});
    ASSERT_EQ(autosaveFolders().size(), 2);

    Fixture f;
    // Later: nothing opens, nothing goes, and the next start asks again.
    f.alerts.enqueueAnswer(1);
    // Answer 1 opens nothing and removes nothing, so the same two autosaves are offered again next
    // time.
    EXPECT_TRUE(f.controller.offerAutosavedDocuments(false).empty());
    ASSERT_EQ(f.alerts.shown().size(), 1);
    EXPECT_EQ(f.alerts.shown()[0].messageText, "保存されていない変更のある書類が2件残っています。");
    // The informative text names the documents, here the file's name in quotes.
    EXPECT_TRUE(f.alerts.shown()[0].informativeText.contains("“a.txt”"));
    EXPECT_EQ(f.alerts.shown()[0].buttons, (QStringList{"復元", "あとで", "破棄"}));
    EXPECT_EQ(autosaveFolders().size(), 2);
    EXPECT_TRUE(f.controller.documents().empty());

    // Restore: each comes back edited, beside its file or untitled, keeping its autosave.
    const std::vector<Document*> reopened = f.controller.offerAutosavedDocuments(false);
    ASSERT_EQ(reopened.size(), 2u);
    // The returned order is not fixed, so the two are told apart by whether they have a file.
    Document* file = reopened[0]->fileURL().isEmpty() ? reopened[1] : reopened[0];
    Document* untitled = file == reopened[0] ? reopened[1] : reopened[0];
    EXPECT_EQ(file->fileURL(), path);
    EXPECT_EQ(static_cast<BytesDocument*>(file)->contents, "typed before the kill");
    EXPECT_TRUE(file->isDocumentEdited());
    EXPECT_TRUE(untitled->fileURL().isEmpty());
    // The untitled one gets the base name alone, as it is the only untitled document.
    EXPECT_EQ(untitled->displayName(), Document::untitledBaseName);
    EXPECT_EQ(static_cast<BytesDocument*>(untitled)->contents, "never saved");
    EXPECT_TRUE(untitled->isDocumentEdited());
    EXPECT_EQ(autosaveFolders().size(), 2) << "no new autosave beside the old one";
    const QString fileAutosave = file->autosavedContentsFileURL();
    const QString untitledAutosave = untitled->autosavedContentsFileURL();
    EXPECT_TRUE(QFileInfo::exists(fileAutosave));
    EXPECT_TRUE(QFileInfo::exists(untitledAutosave));
    // Held by this process now: not offered twice.
    EXPECT_TRUE(f.controller.offerAutosavedDocuments(false).empty());
    EXPECT_EQ(f.alerts.shown().size(), 2);

    // Kept: saving writes the file and the autosave goes. Dropped: closing unsaved removes it.
    ASSERT_TRUE(file->saveDocument());
    EXPECT_EQ(readFile(path), "typed before the kill");
    EXPECT_FALSE(QFileInfo::exists(fileAutosave));
    // Answer 2 does not save, and closing the unsaved untitled document then removes its autosave.
    f.alerts.enqueueAnswer(2);
    ASSERT_TRUE(untitled->canClose());
    untitled->close();
    EXPECT_FALSE(QFileInfo::exists(untitledAutosave));
    EXPECT_TRUE(autosaveFolders().isEmpty());
    file->close();
    flushDeletes();
}

TEST(DocumentTest, DiscardingTheOfferRemovesTheAutosavesAndOpensNothing)
{
    TempDir dir;
    leaveAutosaves({{dir.write("b.txt", "on disk"), "typed"}});
    Fixture f;
    // Answer 2 discards: the autosave folders go, nothing opens, and the file keeps its bytes.
    f.alerts.enqueueAnswer(2);
    EXPECT_TRUE(f.controller.offerAutosavedDocuments(false).empty());
    ASSERT_EQ(f.alerts.shown().size(), 1);
    // With a single document the message names it instead of giving a count.
    EXPECT_EQ(f.alerts.shown()[0].messageText, "書類“b.txt”の保存されていない変更が残っています。");
    EXPECT_TRUE(f.controller.documents().empty());
    EXPECT_TRUE(autosaveFolders().isEmpty());
    EXPECT_EQ(readFile(dir.file("b.txt")), "on disk");
    // Nothing left to offer.
    EXPECT_TRUE(f.controller.offerAutosavedDocuments(false).empty());
    EXPECT_EQ(f.alerts.shown().size(), 1);
}

TEST(DocumentTest, ATimerAutosaveKeepsOneAutosavePerDocumentWhateverTheTicks)
{
    Fixture f;
    TempDir dir;
    Document* document = nullptr;
    f.controller.openDocument(dir.write("c.txt", "on disk"), false, [&](Document* d, bool, auto) { document = d; });
    ASSERT_NE(document, nullptr);
    // Three ticks, each after a new edit, must leave one folder holding the latest bytes, "tick
    // 2".
    for (int tick = 0; tick < 3; ++tick) {
        static_cast<BytesDocument*>(document)->contents = "tick " + QByteArray::number(tick);
        document->updateChangeCount(Document::ChangeType::done);
        f.controller.autosaveAllDocuments();
        ASSERT_TRUE(spinUntil([&] { return !document->hasUnautosavedChanges(); }));
    }
    EXPECT_EQ(autosaveFolders().size(), 1);
    EXPECT_EQ(readFile(document->autosavedContentsFileURL()), "tick 2");
    // Closing without saving and then flushing removes the last autosave folder.
    document->close();
    flushDeletes();
    EXPECT_TRUE(autosaveFolders().isEmpty());
}

TEST(DocumentTest, SaveAsOntoAFileAnotherDocumentHoldsRefusesItsUnsavedEditsAndClosesItOtherwise)
{
    Fixture f;
    TempDir dir;
    const QString held = dir.write("held.txt", "on disk");
    const QString link = dir.file("link.txt");
    // A symbolic link to the held file, so the refusal must see through links to the real file.
    ASSERT_TRUE(QFile::link(held, link));
    Document* holder = nullptr;
    f.controller.openDocument(held, false, [&](Document* d, bool, auto) { holder = d; });
    ASSERT_NE(holder, nullptr);
    static_cast<BytesDocument*>(holder)->contents = "unsaved in the other window";
    holder->updateChangeCount(Document::ChangeType::done);

    auto* saver = static_cast<BytesDocument*>(f.controller.openUntitledDocumentAndDisplay(false));
    saver->contents = "from the saver";
    saver->updateChangeCount(Document::ChangeType::done);
    // By its own name and through a link: refused, naming the other window; nothing written.
    for (const QString& target : {held, link}) {
        f.panels.enqueueSave({true, target});
        EXPECT_FALSE(saver->saveDocumentAs());
        ASSERT_FALSE(f.alerts.shown().isEmpty());
        EXPECT_EQ(f.alerts.shown().back().messageText,
                  "このファイルは別のウインドウ「held.txt」で未保存の変更とともに開かれているため、保存できません。");
        EXPECT_EQ(readFile(held), "on disk");
        EXPECT_TRUE(saver->fileURL().isEmpty());
        EXPECT_TRUE(saver->isDocumentEdited());
    }
    EXPECT_EQ(f.controller.documents().size(), 2u);

    // Unedited, the other document makes way: one file, one document.
    holder->updateChangeCount(Document::ChangeType::cleared);
    QPointer<Document> gone(holder);
    f.panels.enqueueSave({true, held});
    EXPECT_TRUE(saver->saveDocumentAs());
    EXPECT_EQ(readFile(held), "from the saver");
    EXPECT_EQ(f.controller.documents().size(), 1u);
    // The held path now maps to the saver alone.
    EXPECT_EQ(f.controller.documentForURL(held), saver);
    // The holder is destroyed later through the event loop, so the case spins until its pointer is
    // null.
    spinUntil([&] { return gone.isNull(); });
    EXPECT_TRUE(gone.isNull());
}

TEST(DocumentTest, ASaveIntoAFolderRemovedSinceSaysTheFolderIsGone)
{
    Fixture f;
    TempDir dir;
    // Written inside a subfolder that is removed after the open.
    const QString path = dir.write("gone/a.txt", "old");
    Document* document = nullptr;
    f.controller.openDocument(path, false, [&](Document* d, bool, auto) { document = d; });
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(QDir(dir.file("gone")).removeRecursively());
    static_cast<BytesDocument*>(document)->contents = "new";
    document->updateChangeCount(Document::ChangeType::done);
    EXPECT_FALSE(document->saveDocument());
    ASSERT_EQ(f.alerts.shown().size(), 1);
    // The alert names the missing folder, and the document stays edited.
    EXPECT_EQ(f.alerts.shown()[0].messageText, "保存先のフォルダ“gone”はもうありません。");
    EXPECT_TRUE(document->isDocumentEdited());
    // The failed save must not recreate the folder.
    EXPECT_FALSE(QFileInfo::exists(dir.file("gone")));
}
