// A new, unsaved document: the save panel it shows is cancelled and so is the question asked on
// closing it, and nothing it holds is lost; then New and Save As through the document controller.
#include "selftest/UITestRun.h"

#include "document/KoriDocument.h"
#include "platform/ui/AccessKeys.h"
#include "platform/documents/DocumentController.h"
#include "platform/ui/ActionDispatcher.h"
#include "platform/ui/WindowSheet.h"
#include "platform/text/TextView.h"
#include "platform/ui/WindowActions.h"
#include "selftest/SelfTestFormat.h"
#include "selftest/SelfTestFrame.h"
#include "selftest/SuiteAlertWatch.h"
#include "selftest/SuiteAwait.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace korimado {

namespace {

// Compared exactly with the document's whole string, so it must be the only text typed into the
// new document.
const QString unsavedText = QStringLiteral("未保存の日本語");
// Read back from disk and compared exactly, so the UTF-8 round trip covers both the Japanese and
// the emoji.
const QString savedAsText = QStringLiteral("別名保存の検査 🌸");

// Runs job from the event loop, as a menu command would: the panel or alert it shows runs its
// own loop there, which the suite's waits resume in, so the suite can answer it.
void post(std::function<void()> job)
{
    // Queued on the application object, so job runs on a later turn of the event loop and not
    // inside the caller.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
}

bool isSavePanel(const QDialog* sheet)
{
    // A null sheet, an open panel or any other dialog yields false.
    const auto* panel = qobject_cast<const QFileDialog*>(sheet);
    return panel && panel->acceptMode() == QFileDialog::AcceptSave;
}

// The key that presses the button, as the sheet binds it: Escape for its cancel button, Return for
// its default one, else the button's own shortcut.
QString keyEquivalent(const QDialog* sheet, const QAbstractButton* button)
{
    // "\x1B" is the Escape character and "\r" is Return.
    if (const auto* box = qobject_cast<const QMessageBox*>(sheet); box && box->escapeButton() == button)
        return QStringLiteral("\x1B");
    if (const auto* push = qobject_cast<const QPushButton*>(button); push && push->isDefault()) return QStringLiteral("\r");
    // A button with no shortcut gives an empty string.
    return button->shortcut().toString();
}

QString unqualifiedClassName(const QObject* object)
{
    const QString name = QString::fromLatin1(object->metaObject()->className());
    // For "korimado::KoriDocument" the last ':' is at index 9, so mid(10) gives "KoriDocument".
    // With no colon, lastIndexOf returns -1 and the whole name is kept.
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

std::optional<QString> readUtf8(const QString& path)
{
    QFile file(path);
    // nullopt tells an unreadable file apart from an empty one.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// A default-constructed NewWindow, with a null document, means no usable window was found.
struct NewWindow {
    KoriDocument* document = nullptr;
    SelfTestWindow controller;
};

NewWindow windowOf(Document* document)
{
    // A null document, or one that is not a KoriDocument, casts to null.
    auto* text = dynamic_cast<KoriDocument*>(document);
    if (!text || text->windowControllers().empty()) return {};
    const SelfTestWindow controller = SelfTestWindow::of(*text);
    return controller ? NewWindow{text, controller} : NewWindow{};
}

}  // namespace

SuiteTask<> UITestRun::cancelPanelsOfUntitled()
{
    // Ownership passes to the controller; the QPointer notices if the document is destroyed, and
    // every later use checks it.
    auto owned = std::make_unique<KoriDocument>();
    QPointer<KoriDocument> document = owned.get();
    DocumentController::shared()->addDocument(std::move(owned));
    const SelfTestWindow controller = SelfTestWindow::open(*document);
    document->showWindows();
    QPointer<QMainWindow> window = controller.window();
    controller.textView()->insertText(unsavedText, TextRange{0, 0});
    co_await sleepFor(200);
    // Captures the QPointer by reference, so it sees the document's current state each time it is
    // called.
    const auto kept = [&document] { return document && document->string() == unsavedText; };

    // The save panel and the question before closing are this phase's own dialogs.
    const SuiteAlertWatch::Expected panels;
    // Posted so that the save panel runs its own loop while the suite sleeps and can reject it.
    post([document] {
        if (document) document->saveDocumentAs();
    });
    co_await sleepFor(500);
    QDialog* sheet = WindowSheet::attached(window);
    if (isSavePanel(sheet)) {
        sheet->reject();
        co_await sleepFor(200);
        // An empty fileURL means the document is still untitled after the cancel.
        checks_.check(QStringLiteral("save panel cancellation retains unsaved text"),
                      document && document->fileURL().isEmpty() && document->isDocumentEdited() && kept());
    } else {
        checks_.check(QStringLiteral("save panel appears for untitled document"), false);
    }

    // The close goes through the dispatcher as a menu command, with the window's WindowActions as
    // target.
    post([window] {
        if (window) ActionDispatcher::shared().sendAction(QStringLiteral("performClose:"), WindowActions::forWindow(window), nullptr, window);
    });
    co_await sleepFor(400);
    sheet = WindowSheet::attached(window);
    const auto windowVisible = [&window] { return window && window->isVisible(); };
    // Closing may show either a save panel or a question sheet, and each is answered with its own
    // cancel.
    if (isSavePanel(sheet)) {
        sheet->reject();
        co_await sleepFor(200);
        checks_.check(QStringLiteral("close save-panel cancellation protects unsaved document"), windowVisible() && kept());
    } else if (sheet) {
        const QList<QAbstractButton*> buttons = SelfTestFrame::buttons(sheet);
        QList<QPair<QString, QString>> described;
        for (const QAbstractButton* button : buttons) described.append({withoutAccessKey(button->text()), keyEquivalent(sheet, button)});
        // Each button's title and key are logged before the cancel button is chosen.
        SelfTestFrame::printLine(QStringLiteral("Close sheet ") + unqualifiedClassName(sheet) + QStringLiteral(": ")
                                 + SelfTestFormat::quotedPairs(described));
        // The cancel button is found by its English or Japanese title, or by its Escape key.
        const auto cancel = std::find_if(buttons.begin(), buttons.end(), [sheet](const QAbstractButton* button) {
            return withoutAccessKey(button->text()) == QLatin1String("Cancel")
                   || withoutAccessKey(button->text()) == QStringLiteral("キャンセル")
                   || keyEquivalent(sheet, button) == QStringLiteral("\x1B");
        });
        if (cancel != buttons.end()) {
            (*cancel)->click();
            co_await sleepFor(200);
            checks_.check(QStringLiteral("close cancellation protects unsaved document"), windowVisible() && kept());
        } else {
            checks_.check(QStringLiteral("close warning has cancel action"), false);
        }
    } else {
        checks_.check(QStringLiteral("closing unsaved document prompts"), false);
    }

    if (document) {
        // The edit count is cleared first, so the document is closed as unedited.
        document->updateChangeCount(Document::ChangeType::cleared);
        document->close();
    }
}

SuiteTask<> UITestRun::saveNewDocumentAs()
{
    // Snapshot taken before New; the created document is the first one not in it.
    const std::vector<Document*> before = DocumentController::shared()->documents();
    post([] {
        ActionDispatcher& dispatcher = ActionDispatcher::shared();
        // newDocument: is sent to the document controller, as the menu item would send it.
        dispatcher.sendAction(QStringLiteral("newDocument:"), dispatcher.documentController(), nullptr);
    });
    co_await sleepFor(200);
    Document* created = nullptr;
    for (Document* document : DocumentController::shared()->documents())
        if (std::find(before.begin(), before.end(), document) == before.end()) {
            created = document;
            break;
        }
    const NewWindow fresh = windowOf(created);
    checks_.check(QStringLiteral("standard New creates KoriDocument"), fresh.document != nullptr);
    // Without a KoriDocument the rest is skipped after the failing check.
    if (!fresh.document) co_return;
    QPointer<KoriDocument> document = fresh.document;
    fresh.controller.textView()->insertText(savedAsText, TextRange{0, 0});
    co_await sleepFor(200);
    // The document may have gone during the wait.
    if (!document) co_return;

    // The process id keeps runs apart: pid 4242 gives "Korimado-saveas-4242.txt".
    const QString target = SelfTestFrame::path(QStringLiteral("tests/fixtures/Korimado-saveas-")
                                               + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".txt"));
    auto saving = save(document, target, KoriDocument::plainTextType, Document::SaveOperation::saveAs);
    // An empty optional means the save reported no error.
    const std::optional<ErrorInfo> error = co_await saving;
    const std::optional<QString> written = readUtf8(target);
    checks_.check(QStringLiteral("NSDocument Save As operation writes exact owned URL"),
                  !error && written && *written == savedAsText);
    checks_.check(QStringLiteral("Save As assigns URL and clears dirty state"),
                  document && QDir::cleanPath(document->fileURL()) == QDir::cleanPath(target) && !document->isDocumentEdited());
    if (document) {
        document->updateChangeCount(Document::ChangeType::cleared);
        document->close();
    }
}

}  // namespace korimado
