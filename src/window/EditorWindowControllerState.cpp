// The window state kept across launches, per document file or folder.
#include "window/EditorWindowController.h"

#include "document/KoriDocument.h"
#include "editor/EditorTextView.h"
#include "filetree/FileTreeView.h"
#include "window/DetailPane.h"
#include "window/EditorPair.h"
#include "window/RestorableStateCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QSplitter>
#include <QUrl>

namespace korimado {

namespace {

QString stateKey(const KoriDocument& document)
{
    // A saved file is keyed by its path and a folder document by its root. An untitled document
    // with no root gives an empty key.
    return document.fileURL().isEmpty() ? document.rootDirectory() : document.fileURL();
}

}  // namespace

void EditorWindowController::encodeRestorableState(RestorableState& coder) const
{
    RestorableWindowState state;
    // The layout version is stored with the state, and the mode is stored as its raw integer.
    state.version = startupLayoutVersion;
    state.mode = static_cast<qint64>(mode_);
    state.detail = detailPane_->selectedSegment();
    state.selection = activeEditor()->selectedRange();
    state.navigationHidden = isNavigationBarHidden();
    state.treeHidden = isFileTreeHidden();
    state.split = editors_->isSplitOpen();
    state.vertical = isSplitVertical();
    // A root URL is stored only while the sidebar has a root, and it is written as a file URL
    // string.
    if (const auto root = sidebarRoot()) state.rootURL = QUrl::fromLocalFile(*root).toString();
    coder.insert(RestorableStateCodec::encode(state));
}

void EditorWindowController::restoreState(const RestorableState& coder)
{
    const auto state = RestorableStateCodec::decode(coder);
    // If the saved data doesn't decode, nothing at all is restored.
    if (!state) return;

    // A raw mode value that maps to no Mode falls back to split.
    setMode(modeFromRawValue(state->mode).value_or(Mode::split));
    detailPane_->setSelectedSegment(state->detail);
    updateDetailVisibility();

    EditorTextView* editor = textView();
    const qsizetype length = editor->textLength();
    // The saved selection is clamped to the current text, which may have changed since the save.
    // With a length of 10, a saved {8, 5} becomes {8, 2}, and {20, 3} becomes {10, 0}.
    const qsizetype location = std::clamp<qint64>(state->selection.location, 0, length);
    const qsizetype extent = std::clamp<qint64>(state->selection.length, 0, length - location);
    editor->setSelectedRange({location, extent});

    setNavigationBarHidden(state->navigationHidden);
    fileTree_->setHidden(state->treeHidden);

    if (state->rootURL) {
        const QUrl url(*state->rootURL);
        // The root is restored only if it is still a local directory; otherwise the tree keeps
        // whatever it had.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir()) {
            const QString folder = QDir::cleanPath(url.toLocalFile());
            // A root would make untitled text a folder document, which is never saved.
            if (!model->fileURL().isEmpty() || model->isFolderDocument()) model->setRootDirectory(folder);
            std::optional<QString> selecting;
            if (!model->fileURL().isEmpty()) selecting = model->fileURL();
            fileTree_->setRoot(folder, selecting);
        }
    }

    // The split is opened before the sidebar width is checked and before its direction is set.
    if (state->split) openSplitTextView();
    if (!fileTree_->isHidden()) {
        QList<int> sizes = workspaceSplit_->sizes();
        // A restored sidebar narrower than sidebarMinimumWidth is reset to the divider position
        // while the total width is kept. For example, {30, 970} with a divider at 240 becomes
        // {240, 760}.
        if (sizes.size() == 2 && sizes[0] < sidebarMinimumWidth) {
            const int total = sizes[0] + sizes[1];
            workspaceSplit_->setSizes({sidebarDividerPosition, std::max(0, total - sidebarDividerPosition)});
        }
    }
    editors_->setVertical(state->vertical);
}

UserDefaults& EditorWindowController::restorableStateStore()
{
    return RestorableStateCodec::store();
}

void EditorWindowController::saveRestorableState() const
{
    // Without a document, nothing is saved.
    if (!model) return;
    RestorableState coder;
    encodeRestorableState(coder);
    RestorableStateCodec::save(stateKey(*model), coder);
}

std::optional<EditorWindowController::RestorableState> EditorWindowController::savedRestorableState(
    const QString& path)
{
    return RestorableStateCodec::saved(path);
}

}  // namespace korimado
