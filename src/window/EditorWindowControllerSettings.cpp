// Toolbar, sidebar hosting, settings application and closing.
#include "window/EditorWindowController.h"
#include "platform/foundation/FilePath.h"

#include "commands/TextCommands.h"
#include "document/KoriDocument.h"
#include "document/TextDocumentSupport.h"
#include "editor/EditorTextView.h"
#include "editor/LineNumberRuler.h"
#include "filetree/FileTreeView.h"
#include "platform/documents/DocumentController.h"
#include "platform/text/LayoutManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionDispatcher.h"
#include "platform/ui/WindowTabGroup.h"
#include "platform/ui/WindowTracker.h"
#include "settings/EditorPreferences.h"
#include "settings/EditorSettingsSnapshot.h"
#include "syntax/CotSyntaxCatalog.h"
#include "syntax/SyntaxHighlighter.h"
#include "syntax/SyntaxModel.h"
#include "theme/ThemeQColor.h"
#include "theme/EditorTheme.h"
#include "window/DetailPane.h"
#include "window/EditorPair.h"
#include "window/StatusLine.h"
#include "window/WindowToolbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMainWindow>
#include <QSplitter>
#include <QTreeView>


namespace korimado {

// MARK: - Toolbar

QStringList EditorWindowController::toolbarDefaultItemIdentifiers()
{
    return WindowToolbar::defaultItemIdentifiers();
}

QStringList EditorWindowController::toolbarAllowedItemIdentifiers()
{
    return WindowToolbar::allowedItemIdentifiers();
}

QWidget* EditorWindowController::toolbarItem(const QString& identifier)
{
    // Unlike the two lists above, this asks this window's own toolbar_ instance, so the widget
    // returned belongs to this window only.
    return toolbar_->item(identifier);
}

// The settings window lives above the document windows: the toolbar's button goes the menu item's way.
void EditorWindowController::showSettings()
{
    // The action is sent by name with no target or sender, so it reaches whatever handles
    // showSettings: for the menu item, and this window is passed along as the dispatcher's last
    // argument.
    ActionDispatcher::shared().sendAction(QStringLiteral("showSettings:"), nullptr, nullptr, window_.get());
}

// MARK: - Sidebar

void EditorWindowController::showSidebar()
{
    fileTree_->setHidden(false);
    // total is at least one pixel past the divider, so the text pane never gets a size of zero or
    // below. For example, a width of 1200 with a divider at 240 gives {240, 960}, while a splitter
    // not yet laid out (width 0) gives {240, 1}.
    const int total = std::max(workspaceSplit_->width(), sidebarDividerPosition + 1);
    workspaceSplit_->setSizes({sidebarDividerPosition, total - sidebarDividerPosition});
}

void EditorWindowController::toggleFileTree(MenuItem*)
{
    if (fileTree_->isHidden()) {
        showSidebar();
        focusSidebar();
    } else {
        // Hidden with the focus in it, the keys would go nowhere: they go back to the text.
        const bool hadFocus = fileTree_->isAncestorOf(QApplication::focusWidget());
        // hadFocus is read before this line because hiding the tree moves the focus out of it, and
        // isAncestorOf would no longer see it afterwards.
        fileTree_->setHidden(true);
        if (hadFocus) activeEditor()->setFocus(Qt::OtherFocusReason);
    }
}

void EditorWindowController::focusSidebar()
{
    // Shown by its command, the sidebar takes the keys: a typed name picks a file there.
    QTreeView* outline = fileTree_->outline();
    outline->setFocus(Qt::ShortcutFocusReason);
    // With no current row, the first top-level row is made current so arrow keys and typed names
    // have a starting point. A missing model or an empty listing leaves the selection as it is.
    if (!outline->currentIndex().isValid() && outline->model() && outline->model()->rowCount(outline->rootIndex()) > 0)
        outline->setCurrentIndex(outline->model()->index(0, 0, outline->rootIndex()));
}

void EditorWindowController::openFolder(MenuItem*)
{
    // The sidebar is shown first so the chosen folder appears at once. Unlike toggleFileTree, this
    // never hides a visible sidebar.
    if (fileTree_->isHidden()) showSidebar();
    fileTree_->chooseFolder();
}

void EditorWindowController::showFileBrowser(MenuItem*)
{
    // Unlike toggleFileTree, this never hides the sidebar: it only reveals it and moves the keys
    // into it.
    if (fileTree_->isHidden()) showSidebar();
    focusSidebar();
}

bool EditorWindowController::isFileTreeHidden() const
{
    return fileTree_->isHidden();
}

int EditorWindowController::sidebarWidth() const
{
    // A hidden sidebar counts as 0 wide, whatever size the splitter still holds for it. value(0)
    // also gives 0 when the splitter reports no sizes.
    return fileTree_->isHidden() ? 0 : workspaceSplit_->sizes().value(0);
}

bool EditorWindowController::canOpenFile(const QString& url)
{
    // Asked for every file a sidebar lists, on its listing queue.
    const std::shared_ptr<const CotSyntaxCatalog::FileNames> names = CotSyntaxCatalog::shared().fileNames();
    // The shared pointer keeps this set of extensions and file names alive for the whole check.
    return TextDocumentSupport::canOpen(url, names->extensions, names->filenames);
}

void EditorWindowController::openTreeFile(const QString& url)
{
    // Files the tree can't open are ignored. So is the file this window already shows, compared
    // after standardizedPath on both sides.
    if (!fileTree_->supportsOpening(url)) return;
    if (standardizedPath(url) == standardizedPath(model->fileURL())) return;
    // The root is read now, before the asynchronous open, so the opened document gets the sidebar
    // root this window had when the file was picked.
    const std::optional<QString> root = sidebarRoot();
    DocumentController* controller = DocumentController::shared();
    if (!controller) return;
    // The open completes later. If this controller is gone by then, the weak pointer is null and
    // the callback does nothing.
    QPointer<EditorWindowController> weak(this);
    controller->openDocument(url, false, [weak, root, url](Document* opened, bool, std::optional<ErrorInfo> error) {
        if (!weak) return;
        if (error) {
            if (weak->model) weak->model->presentError(*error);
            return;
        }
        if (!opened) return;
        auto* document = qobject_cast<KoriDocument*>(opened);
        // Without a sidebar root the opened document's root directory is set to an empty string.
        if (document) document->setRootDirectory(root.value_or(QString()));
        // A document that was already open keeps its windows; only one with no window controllers
        // gets them made here.
        if (opened->windowControllers().empty()) opened->makeWindowControllers();
        QWidget* other = nullptr;
        if (!opened->windowControllers().empty()) {
            // Only the document's first controller is used. When it is an editor window, its tree
            // takes the same root with the opened file selected, and its sidebar is shown.
            if (auto* first = dynamic_cast<EditorWindowController*>(opened->windowControllers().front().get())) {
                other = first->window();
                if (root) {
                    first->fileTree_->setRoot(*root, url);
                    first->showSidebar();
                }
            }
        }
        QWidget* own = weak->window();
        // The other window joins this window's tab group above it, unless it is this window itself
        // or already in the group, so repeated opens don't add it twice.
        if (own && other && own != other) {
            const auto tabs = WindowTabGroup::tabbedWindows(own);
            if (!tabs || !tabs->contains(other)) {
                WindowTabGroup::addTabbedWindow(own, other, WindowTabGroup::Ordering::above);
            }
        }
        opened->showWindows();
        // The opened file's window is made key last, after showWindows, so it ends up in front.
        if (other) WindowTracker::shared().makeKeyAndOrderFront(other);
    });
}

// Maps a path under oldURL onto newURL, or gives nothing when url is neither oldURL nor inside it.
// The '/' check keeps /a/bc from matching /a/b. For example, /a/b/c with /a/b → /x: the remainder
// "/c" is trimmed to "c", giving /x/c. An exact match /a/b gives /x.
std::optional<QString> EditorWindowController::rebased(const QString& url, const QString& oldURL,
                                                       const QString& newURL)
{
    if (url != oldURL && !url.startsWith(oldURL + QLatin1Char('/'))) return std::nullopt;
    QString remainder = url.mid(oldURL.size());
    while (remainder.startsWith(QLatin1Char('/'))) remainder.remove(0, 1);
    while (remainder.endsWith(QLatin1Char('/'))) remainder.chop(1);
    return remainder.isEmpty() ? newURL : newURL + QLatin1Char('/') + remainder;
}

// Walks every open document: a root directory under the moved path is rebased, then each of its
// editor windows lets its tree follow the move, and a tree whose root lies under the moved path is
// re-rooted at the new place with the document's file selected.
void EditorWindowController::relocate(const QString& oldURL, const QString& newURL)
{
    DocumentController* controller = DocumentController::shared();
    if (!controller) return;
    for (Document* each : controller->documents()) {
        auto* document = qobject_cast<KoriDocument*>(each);
        if (!document) continue;
        if (!document->rootDirectory().isEmpty()) {
            if (auto moved = rebased(document->rootDirectory(), oldURL, newURL)) document->setRootDirectory(*moved);
        }
        for (const auto& window : document->windowControllers()) {
            auto* editorWindow = dynamic_cast<EditorWindowController*>(window.get());
            if (!editorWindow) continue;
            editorWindow->fileTree_->followRelocation(oldURL, newURL);
            // A tree with no root has nothing to rebase.
            if (!editorWindow->fileTree_->rootNode()) continue;
            if (auto moved = rebased(editorWindow->fileTree_->rootNode()->url, oldURL, newURL)) {
                std::optional<QString> selecting;
                if (!document->fileURL().isEmpty()) selecting = document->fileURL();
                editorWindow->fileTree_->setRoot(*moved, selecting);
            }
        }
    }
}

// MARK: - Settings

void EditorWindowController::observePreferences()
{
    QPointer<EditorWindowController> weak(this);
    // The weak pointer makes a notification that arrives after the controller is gone do nothing.
    // The registration is kept in preferencesObserver_ for the controller's lifetime.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        preferencesChangedNotification, nullptr, [weak](const Notification&) {
            if (weak) weak->preferencesChanged();
        });
    preferencesObserver_ = NotificationCenter::Registration(NotificationCenter::defaultCenter(), token);
}

void EditorWindowController::preferencesChanged()
{
    // The catalog is reloaded first so the highlighting and language steps below work from the
    // current syntax definitions.
    CotSyntaxCatalog::shared().reloadIfNeeded();
    const EditorSettingsSnapshot settings(UserDefaults::standard());
    // The toolbar checkbox and the wrapping itself are set from the same snapshot, so the two stay
    // in step.
    toolbarWrap()->setChecked(settings.wrap);
    toggleWrap(settings.wrap);
    statusLine_->setTokenIndex(static_cast<int>(settings.tokenIndex));
    scheduleStatistics();
    applyEditorPreferences();
    // The secondary commands exist only with a split, so a null entry is skipped.
    for (TextCommands* each : {primaryCommands_.get(), secondaryCommands_.get()})
        if (each) each->syntaxHighlighter().applyVisibleTokens();
    // Setting the language to its own current id re-runs the language setup, now against the
    // possibly reloaded catalog.
    syntax().setLanguage(syntax().language().id);
    editors_->updateRulers();
}

EditorOptions EditorWindowController::withSettings(EditorOptions options) const
{
    // A fresh snapshot and theme are read on each call, so each editor gets the current settings.
    const EditorSettingsSnapshot settings(UserDefaults::standard());
    const EditorTheme theme = EditorTheme::current();
    options.font = EditorPreferences::editorFont();
    // Tab widths outside 1 to 16 are clamped: a stored 0 becomes 1 and 40 becomes 16.
    options.tabWidth = static_cast<int>(std::clamp<qint64>(settings.tabWidth, 1, 16));
    options.usesSpacesForIndentation = settings.useSpaces;
    // With the page guide turned off, no guide column is set, whatever column is stored.
    options.pageGuideColumn =
        settings.showPageGuide ? std::optional<int>(static_cast<int>(settings.pageGuideColumn)) : std::nullopt;
    options.rulersVisible = settings.lineNumbers;
    // A single setting drives both invisible and control characters.
    options.showsInvisibleCharacters = settings.invisibles;
    options.showsControlCharacters = settings.invisibles;
    options.checksSpelling = settings.spelling;
    options.backgroundColor = toQColor(theme.resolvedColor(QStringLiteral("background")));
    options.textColor = toQColor(theme.resolvedColor(QStringLiteral("text")));
    options.insertionPointColor = toQColor(theme.resolvedColor(QStringLiteral("insertionPoint")));
    options.selectedTextBackgroundColor = toQColor(theme.resolvedColor(QStringLiteral("selection")));
    return options;
}

// Font, colours, tabs, invisibles, guides and line numbers for both editors, the status line and
// the sidebar's own settings.
void EditorWindowController::applyEditorPreferences()
{
    // Each editor's current options go through withSettings, so any field withSettings doesn't set
    // keeps the editor's own value.
    for (EditorTextView* editor : editors_->editors()) editor->apply(withSettings(editor->options()));
    statusLine_->setShown(EditorSettingsSnapshot(UserDefaults::standard()).statusBar);
    fileTree_->applyPreferences();
}

// MARK: - Closing

void EditorWindowController::windowWillClose()
{
    // closed_ is set before the highlighters, parses and status line are invalidated.
    closed_ = true;
    detailPane_->close();
    primaryCommands().syntaxHighlighter().invalidate();
    // There is only a secondary highlighter while a split exists.
    if (secondaryCommands_) secondaryCommands_->syntaxHighlighter().invalidate();
    releaseParses();
    statusLine_->invalidate();
}

}  // namespace korimado
