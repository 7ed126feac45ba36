/*
 * Opens files and folders for the process's documents. A path that is a directory becomes a folder
 * document: an open one for the same folder is shown again, otherwise a new one gets the folder as
 * its root, its windows, the folder's name as title and a recent-documents entry. Any other path
 * goes to the base controller. Opening with an encoding runs a single-file panel with an encoding
 * pop-up, then forces that encoding and reads the file before the document is added, so a failed
 * read leaves no document behind.
 */
#include "document/KoriDocumentController.h"
#include "platform/foundation/FilePath.h"

#include "document/KoriDocument.h"
#include "document/TextEncoding.h"
#include "platform/ui/FilePanels.h"
#include "platform/ui/WindowController.h"
#include "platform/ui/WindowTracker.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace korimado {

KoriDocumentController::KoriDocumentController(UserDefaults* defaults) : DocumentController(defaults) {}

QString KoriDocumentController::defaultType() const
{
    return KoriDocument::plainTextType;
}

std::unique_ptr<Document> KoriDocumentController::makeDocument(const QString&)
{
    return std::make_unique<KoriDocument>();
}

KoriDocument* KoriDocumentController::folderDocument(const QString& path) const
{
    // Paths are compared standardized, so two spellings of one folder find the same document; the
    // first match wins and none gives nullptr.
    const QString wanted = standardizedPath(path);
    for (Document* document : documents()) {
        auto* text = qobject_cast<KoriDocument*>(document);
        if (text && text->isFolderDocument() && standardizedPath(text->rootDirectory()) == wanted) return text;
    }
    return nullptr;
}

QString KoriDocumentController::frontDocumentFolder() const
{
    const WindowTracker& tracker = WindowTracker::shared();
    // The key window is tried before the main window. The first document with a controller on that
    // window decides, even when it has no file and so yields an empty folder.
    for (QWidget* window : {tracker.keyWindow(), tracker.mainWindow()}) {
        if (!window) continue;
        for (Document* document : documents())
            for (const auto& controller : document->windowControllers()) {
                if (controller->windowForSheet() != window) continue;
                const auto* text = qobject_cast<KoriDocument*>(document);
                if (text && text->isFolderDocument()) return text->rootDirectory();
                return document->fileURL().isEmpty() ? QString() : QFileInfo(document->fileURL()).absolutePath();
            }
    }
    return {};
}

void KoriDocumentController::openDocument()
{
    // The controller's own panels come before the shared ones; with neither, nothing opens.
    FilePanels* panels = filePanels() ? filePanels() : FilePanels::shared();
    if (!panels) return;
    OpenPanelOptions options;
    options.canChooseFiles = true;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = true;
    options.prompt = QStringLiteral("開く");
    options.directory = frontDocumentFolder();
    const OpenPanelResult result = panels->runOpenPanel(options);
    if (!result.confirmed) return;
    for (const QString& path : result.paths) {
        // Each chosen path opens on its own, so one failure presents its error and the rest still
        // open.
        openDocument(path, true, [this](Document*, bool, std::optional<ErrorInfo> error) {
            if (error) presentError(*error);
        });
    }
}

void KoriDocumentController::openDocument(const QString& path, bool display, const OpenCompletion& completion)
{
    // Anything stat cannot examine, or that is not a directory, takes the ordinary file path
    // through the base controller.
    struct stat info {};
    // By the name's bytes: a name that is not UTF-8 is a folder only if its own item is one.
    if (::stat(encodedFileName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        DocumentController::openDocument(path, display, completion);
        return;
    }
    if (KoriDocument* open = folderDocument(path)) {
        if (display) open->showWindows();
        // True tells the completion that the document was already open.
        if (completion) completion(open, true, std::nullopt);
        return;
    }
    auto document = std::make_unique<KoriDocument>();
    document->setRootDirectory(path);
    auto* added = static_cast<KoriDocument*>(addDocument(std::move(document)));
    added->makeWindowControllers();
    // A folder document has no file to name its windows, so each one is titled with the folder's
    // last path component.
    const QString title = QFileInfo(standardizedPath(path)).fileName();
    for (const auto& window : added->windowControllers()) window->setWindowTitle(title);
    if (display) added->showWindows();
    noteNewRecentDocumentURL(path);
    if (completion) completion(added, false, std::nullopt);
}

void KoriDocumentController::openWithEncoding()
{
    FilePanels* panels = filePanels() ? filePanels() : FilePanels::shared();
    if (!panels) return;
    OpenPanelOptions options;
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.allowsMultipleSelection = false;
    options.message = QStringLiteral("ファイルの文字コードを指定してください。");
    options.directory = frontDocumentFolder();
    PanelAccessory popUp;
    for (const TextEncoding encoding : TextEncoding::allCases()) popUp.items.append(encoding.rawValue());
    popUp.selectedIndex = 0;
    popUp.accessibilityLabel = QStringLiteral("開く文字コード");
    popUp.size = QSize(220, 28);
    options.accessory = popUp;

    const OpenPanelResult result = panels->runOpenPanel(options);
    if (!result.confirmed || result.paths.isEmpty()) return;
    const QString path = result.paths.first();
    // A file that is already open is only brought forward; the chosen encoding is not applied to
    // it.
    if (Document* open = documentForURL(path)) {
        open->showWindows();
        return;
    }
    // A selection outside the list, such as -1, falls back to UTF-8.
    const int index = result.accessorySelection;
    const auto& encodings = TextEncoding::allCases();
    const TextEncoding encoding = index >= 0 && index < TextEncoding::count ? encodings[static_cast<size_t>(index)]
                                                                            : TextEncoding(TextEncoding::utf8);

    auto document = std::make_unique<KoriDocument>();
    document->setForcedEncoding(encoding);
    ErrorInfo error;
    QString settled;
    // The readability check comes first; the settled copy it reports is handed to the document
    // before the read uses it.
    if (!mayReadFile(path, &error, &settled)) {
        presentError(openError(error, path));
        return;
    }
    document->setSettledKeptCopy(settled);
    if (!document->readFromURL(standardizedPath(path), KoriDocument::plainTextType, &error)) {
        // The error goes through the document's willPresentError, since that document is dropped
        // here and never presents it itself.
        presentError(document->willPresentError(openError(error, path)));
        return;
    }
    // The URL and type are set only after a successful read, so readFromURL runs on a document
    // without a file.
    document->setFileURL(path);
    document->setFileType(KoriDocument::plainTextType);
    Document* added = addDocument(std::move(document));
    added->makeWindowControllers();
    added->showWindows();
}

}  // namespace korimado
