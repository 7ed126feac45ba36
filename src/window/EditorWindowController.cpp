/*
 * Builds and runs one document window. Construction makes the QMainWindow and its parts, setup
 * wires their signals, settings and sidebar, and the controller then routes document, editor and
 * window events to those parts. All windows share three function-local statics: the list of living
 * controllers, the menu refresher and the workspace-commands factory. Search and command objects
 * are made on first use. The primary commands hold the syntax model's parses until the first
 * paint. A window's close request is turned into a question to its document, and restorable state
 * is saved on close, on destruction of a window that was not closed, and at application quit.
 */
#include "window/EditorWindowController.h"

#include "commands/TextCommands.h"
#include "document/KoriDocument.h"
#include "document/LineEnding.h"
#include "editor/EditorTextView.h"
#include "editor/LineNumberRuler.h"
#include "window/FileDropTarget.h"
#include "filetree/FileTreeView.h"
#include "platform/ui/ActionDispatcher.h"
#include "platform/ui/ControlFocus.h"
#include "platform/text/LayoutManager.h"
#include "platform/ui/MenuModel.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MagnificationRecognizer.h"
#include "platform/ui/WindowFrameAutosave.h"
#include "platform/ui/WindowTabGroup.h"
#include "platform/ui/WindowTracker.h"
#include "search/ui/SearchController.h"
#include "settings/EditorSettingsSnapshot.h"
#include "syntax/SyntaxHighlighter.h"
#include "syntax/SyntaxModel.h"
#include "window/DetailPane.h"
#include "window/DetailPreview.h"
#include "window/EditorPair.h"
#include "window/RestorableStateCodec.h"
#include "window/SegmentedControl.h"
#include "window/WindowFonts.h"
#include "window/WindowToolbar.h"
#include "platform/ui/WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace korimado {

namespace {

// Kept in construction order: the constructor appends and the destructor erases, so the list is
// oldest first and holds only live controllers.
std::vector<EditorWindowController*>& livingControllers()
{
    static std::vector<EditorWindowController*> list;
    return list;
}

// Empty until setCommandMenuRefresher is called; refreshMenus tests it before calling.
std::function<void(EditorWindowController&)>& menuRefresher()
{
    static std::function<void(EditorWindowController&)> refresher;
    return refresher;
}

// Empty until setWorkspaceCommandsFactory is called; workspaceCommands then keeps returning
// nullptr.
std::function<std::shared_ptr<WorkspaceCommands>(EditorWindowController&)>& workspaceFactory()
{
    static std::function<std::shared_ptr<WorkspaceCommands>(EditorWindowController&)> factory;
    return factory;
}

}  // namespace

// MARK: - Registration

std::optional<EditorWindowController::Mode> EditorWindowController::modeFromRawValue(qint64 raw)
{
    // The raw values match the enum's own values. Anything else, such as 3 or -1 read from saved
    // state, gives nullopt, so the caller can reject it.
    switch (raw) {
    case 0: return Mode::edit;
    case 1: return Mode::split;
    case 2: return Mode::preview;
    default: return std::nullopt;
    }
}

void EditorWindowController::install()
{
    // The key is the file path, or the folder root for a document without a file. When both are
    // empty (an untitled document), the key is empty and nothing is restored.
    KoriDocument::setWindowControllerFactory([](KoriDocument& document) -> std::unique_ptr<WindowController> {
        auto controller = std::make_unique<EditorWindowController>(document);
        const QString key = document.fileURL().isEmpty() ? document.rootDirectory() : document.fileURL();
        if (!key.isEmpty()) {
            if (auto state = savedRestorableState(key)) controller->restoreState(*state);
        }
        return controller;
    });
    // The static guard keeps repeated install calls from connecting the quit hook twice. Without
    // an application instance no hook is made, and a later call can still add it.
    static bool quitHooked = false;
    if (!quitHooked && QCoreApplication::instance()) {
        quitHooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            // Every window writes its state first, then the store is synchronized once for all of
            // them.
            for (EditorWindowController* controller : allControllers()) controller->saveRestorableState();
            RestorableStateCodec::store().synchronize();
        });
    }
}

void EditorWindowController::setCommandMenuRefresher(std::function<void(EditorWindowController&)> refresher)
{
    menuRefresher() = std::move(refresher);
}

void EditorWindowController::setWorkspaceCommandsFactory(
    std::function<std::shared_ptr<WorkspaceCommands>(EditorWindowController&)> factory)
{
    workspaceFactory() = std::move(factory);
}

// Linear search by pointer identity of the top-level window; gives nullptr for any window not
// owned by an editor controller.
EditorWindowController* EditorWindowController::controllerForWindow(const QWidget* window)
{
    for (EditorWindowController* controller : livingControllers()) {
        if (controller->window() == window) return controller;
    }
    return nullptr;
}

std::vector<EditorWindowController*> EditorWindowController::allControllers()
{
    // Returns a copy, so a caller can iterate it while controllers are created or destroyed.
    return livingControllers();
}

// MARK: - Construction

EditorWindowController::EditorWindowController(KoriDocument& document) : model(&document)
{
    // Registered before any part exists; during construction window() is still null, so
    // controllerForWindow cannot match it yet.
    livingControllers().push_back(this);
    // construct must come first: setup and its builders lay out the widgets and parts that
    // construct creates.
    construct();
    setup();
}

EditorWindowController::~EditorWindowController()
{
    // A window the document let go of without closing it (another window of it stays) still
    // keeps its state for the next time.
    if (!closed_) {
        // Reached when the window never went through closeWindow or the close path. It gets the
        // same close work and save, so its state is there for the next opening.
        windowWillClose();
        saveRestorableState();
    }
    auto& list = livingControllers();
    // Erase-remove drops this controller from the shared list, so allControllers and
    // controllerForWindow stop returning it.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (window_) {
        // Stops the window's events and dispatched actions from reaching a controller that is
        // being destroyed.
        window_->removeEventFilter(this);
        ActionDispatcher::shared().setWindowController(window_.get(), nullptr);
    }
    // If the first paint never came, the hold taken by primaryCommands is still open; this hands
    // it back to the shared syntax model.
    releaseParses();
    // Command objects first: their highlighters let go of the editors they colour.
    secondarySearch_.reset();
    secondaryCommands_.reset();
    primarySearch_.reset();
    primaryCommands_.reset();
    // Shared pointer: this drops only the window's reference to the workspace commands.
    workspaceCommands_.reset();
    // Pages before their profile (a child of this object, deleted afterwards).
    window_.reset();
}

void EditorWindowController::construct()
{
    // Owned through unique_ptr rather than a Qt parent, so its lifetime and its deletion order in
    // the destructor are explicit.
    window_ = std::make_unique<QMainWindow>();
    window_->setWindowTitle(QStringLiteral("Korimado"));
    window_->setObjectName(frameAutosaveName);
    // Default size 1180×760 and minimum 1000×480 are set before centring, so centring uses the
    // default size.
    window_->resize(1180, 760);
    window_->setMinimumSize(1000, 480);
    WindowPlacement::centreOnScreen(window_.get());
    WindowFrameAutosave::setFrameAutosaveName(window_.get(), frameAutosaveName);
    // The filter watches this window's activation, tab show and close events.
    window_->installEventFilter(this);

    // Every lambda handed to a part captures this guarded pointer and checks it, because the parts
    // may call back after the controller is gone.
    QPointer<EditorWindowController> weak(this);
    // Gives an empty range once the controller is gone.
    auto selection = [weak] { return weak ? weak->activeEditor()->selectedRange() : TextRange(); };
    editors_ = std::make_unique<EditorPair>(*model, *this);
    statusLine_ = std::make_unique<StatusLine>(*model, selection);
    detailPane_ = std::make_unique<DetailPane>(*model, selection, [weak]() -> const std::vector<SyntaxOutlineEntry>& {
        // A static empty vector lets the lambda return a reference even when the controller no
        // longer exists.
        static const std::vector<SyntaxOutlineEntry> none;
        return weak ? weak->syntax().outline() : none;
    });
    detailPane_->setOutlineTruncated([weak] { return weak && weak->syntax().outlineWasTruncated(); });
    // The first hook reports whether the active editor has marked text; the second forwards
    // preview status messages to the status line.
    detailPane_->setPreviewHooks([weak] { return weak && weak->activeEditor()->hasMarkedText(); },
                                 [weak](const QString& status) {
                                     if (weak) weak->statusLine_->setPreviewStatus(status);
                                 });
    toolbar_ = std::make_unique<WindowToolbar>(
        *window_, WindowToolbar::Actions{[weak] { if (weak) weak->toggleFileTree(); },
                                         [weak] { if (weak) weak->openFolder(); },
                                         [weak] { if (weak) weak->showSettings(); }});

    // These widgets start without parents. They become children of the window when
    // buildNavigationBar and buildContent place them in layouts.
    codePane_ = new QWidget;
    navigationBar_ = new QWidget;
    syntaxButton_ = makeInlineButton(QStringLiteral("標準テキスト"));
    syntaxButton_->setMinimumWidth(0);
    syntaxButton_->setMaximumWidth(QWIDGETSIZE_MAX);  // its title follows the language
    outlineButton_ = makeInlineButton(QStringLiteral("アウトライン"));
    previousOutlineButton_ = makeInlineButton(QStringLiteral("↑"));
    nextOutlineButton_ = makeInlineButton(QStringLiteral("↓"));
    split_ = new QSplitter(Qt::Horizontal);
    workspaceSplit_ = new QSplitter(Qt::Horizontal);
    fileTree_ = new FileTreeView;
    // Starts in edit mode; setup switches to split mode.
    mode_ = Mode::edit;
    // Files dropped anywhere but on the sidebar open; the sidebar has no drop of its own.
    new FileDropTarget(window_.get(), [weak](const QPoint& at) {
        FileTreeView* tree = weak ? weak->fileTree_ : nullptr;
        return tree && tree->isVisible() && tree->rect().contains(tree->mapFrom(weak->window_.get(), at));
    });
}

void EditorWindowController::setup()
{
    // Settings are read once into a snapshot for the initial wrap, token and autoplay values.
    const EditorSettingsSnapshot settings(UserDefaults::standard());
    EditorTextView* primary = textView();

    // The navigation bar is built first because buildContent puts navigationBar_ into the code
    // pane's layout.
    buildNavigationBar();
    buildContent();

    // Sidebar hooks.
    fileTree_->canOpenFile = [](const QString& url) { return canOpenFile(url); };
    // Emptied so the tree asks canOpenFile again instead of using earlier answers.
    fileTree_->supportedFileCache.clear();
    fileTree_->setMinimumWidth(sidebarMinimumWidth);
    QPointer<EditorWindowController> weak(this);
    fileTree_->onOpen = [weak](const QString& url) {
        if (weak) weak->openTreeFile(url);
    };
    // No capture: relocate is static and rebases roots across all windows.
    fileTree_->onRelocate = [](const QString& oldURL, const QString& newURL) { relocate(oldURL, newURL); };

    // The parts' controls.
    connect(detailPane_.get(), &DetailPane::segmentClicked, this, &EditorWindowController::detailChanged);
    connect(detailPane_.get(), &DetailPane::outlineRowClicked, this, &EditorWindowController::selectOutlineRow);
    connect(toolbar_.get(), &WindowToolbar::modeClicked, this, &EditorWindowController::modeChanged);
    connect(toolbar_.get(), &WindowToolbar::wrapClicked, this, &EditorWindowController::toggleWrap);
    connect(statusLine_.get(), &StatusLine::encodingChosen, this, &EditorWindowController::encodingChanged);
    connect(statusLine_.get(), &StatusLine::endingChosen, this, &EditorWindowController::endingChanged);
    statusLine_->setTokenIndex(static_cast<int>(settings.tokenIndex));
    toolbarWrap()->setChecked(settings.wrap);
    // Autoplay off in settings means the SVG preview starts paused.
    detailPane_->previewer().svgPaused = !settings.autoplay;

    // Sidebar visibility and root.
    fileTree_->setHidden(model->rootDirectory().isEmpty());
    if (!model->rootDirectory().isEmpty()) {
        showSidebar();
        fileTree_->setRoot(model->rootDirectory());
    } else if (!model->fileURL().isEmpty()) {
        fileTree_->setRoot(QFileInfo(model->fileURL()).absolutePath(), model->fileURL());
    }
    // A folder window has no file that typing could be saved into: its editor only shows.
    if (model->isFolderDocument()) textView()->setEditable(false);

    // Mode, language and the outline chain.
    setMode(Mode::split);
    // Called for its effect: the primary commands are created now, before the first paint, so they
    // take the parse hold.
    primaryCommands();
    // The button's text tracks the detected language; languageChanged keeps it current.
    syntaxButton_->setText(syntax().language().displayName);
    connect(&syntax(), &SyntaxModel::outlineChanged, this, [this] {
        refreshNavigation();
        // A hidden table is filled when its pane is chosen: an outline can hold tens of
        // thousands of rows.
        if (!detailPane().outlineTable()->isHidden()) reloadOutlineTable();
    });
    connect(&syntax(), &SyntaxModel::languageChanged, this, [this] {
        syntaxButton_->setText(syntax().language().displayName);
    });

    // Pop-ups, counts, wrap and settings. Background work waits until the text is on screen.
    statusLine_->selectFormatPopups();
    // The viewport filter lets eventFilter see the primary editor's first paint.
    primary->viewport()->installEventFilter(this);
    new MagnificationRecognizer(primary, this, [this](MagnificationRecognizer& pinch) { magnifySource(pinch); });
    new MagnificationRecognizer(web(), this, [this](MagnificationRecognizer& pinch) { magnifyPreview(pinch); });
    // The wrap state loaded from settings into the toolbar checkbox is applied to the editors.
    toggleWrap(toolbarWrap()->isChecked());
    applyEditorPreferences();
    primaryCommands().syntaxHighlighter().applyVisibleTokens();

    // Settings changes, responder registration, focus.
    observePreferences();
    registerActions();
    ActionDispatcher::shared().setWindowController(window_.get(), this);
    // Only this window becoming key triggers windowDidBecomeKey; other windows' changes are
    // ignored.
    connect(&WindowTracker::shared(), &WindowTracker::keyWindowChanged, this, [this](QWidget* key, QWidget*) {
        if (key && key == window_.get()) windowDidBecomeKey();
    });
    keepFocusOffControls(window_.get());
    makeFirstResponder(primary);
    // Inspection and statistics wait for the text's first paint; if the controller is gone by
    // then, nothing runs.
    afterFirstPaint([weak] {
        if (!weak) return;
        weak->refreshInspection();
        weak->scheduleStatistics();
    });
}

void EditorWindowController::buildNavigationBar()
{
    // The layout is parented to the bar, so every widget added here becomes the bar's child.
    auto* row = new QHBoxLayout(navigationBar_);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("原案"));
    title->setFont(systemFont(12, QFont::DemiBold));
    row->addWidget(title);
    row->addWidget(previousOutlineButton_);
    row->addWidget(nextOutlineButton_);
    row->addWidget(outlineButton_);
    // The stretch pushes the syntax button to the right edge, away from the outline controls.
    row->addStretch(1);
    row->addWidget(syntaxButton_);
    // Fixed at navigationBarHeight (28) so the editors below get every remaining pixel.
    navigationBar_->setFixedHeight(navigationBarHeight);
    connect(previousOutlineButton_, &QPushButton::clicked, this, [this] { navigateOutline(false); });
    connect(nextOutlineButton_, &QPushButton::clicked, this, [this] { navigateOutline(true); });
    connect(outlineButton_, &QPushButton::clicked, this, [this] { openOutlineMenu(); });
    connect(syntaxButton_, &QPushButton::clicked, this, [this] { openSyntaxMenu(); });
}

// The workspace (sidebar, editors with their navigation bar, detail pane) above the status rows.
void EditorWindowController::buildContent()
{
    auto* paneLayout = new QVBoxLayout(codePane_);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    paneLayout->addWidget(navigationBar_);
    // Stretch 1 gives all spare height to the editors' split; the bar keeps its fixed height.
    paneLayout->addWidget(editors_->split(), 1);
    split_->setHandleWidth(1);
    split_->addWidget(codePane_);
    split_->addWidget(detailPane_->widget());
    // Neither the code pane nor the detail pane can be collapsed to zero by dragging.
    split_->setChildrenCollapsible(false);
    // Lets eventFilter split the halves evenly on resizes that happen while the window is hidden.
    split_->installEventFilter(this);
    workspaceSplit_->setHandleWidth(1);
    workspaceSplit_->addWidget(fileTree_);
    workspaceSplit_->addWidget(split_);
    // Extra width goes to the editor and detail split; the sidebar keeps its own width.
    workspaceSplit_->setStretchFactor(1, 1);
    workspaceSplit_->setChildrenCollapsible(false);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(workspaceSplit_, 1);
    column->addWidget(statusLine_->band());
    window_->setCentralWidget(content);
}

// MARK: - Accessors

EditorTextView* EditorWindowController::textView() const { return editors_->primary(); }
// Always the primary editor's layout manager; see secondaryLayout for the other editor.
LayoutManager* EditorWindowController::layout() const { return textView()->layoutManager(); }
QAbstractScrollArea* EditorWindowController::scroll() const { return textView(); }
LineNumberRuler* EditorWindowController::ruler() const { return editors_->primaryRuler(); }
EditorTextView* EditorWindowController::secondaryEditor() const { return editors_->secondary(); }
LineNumberRuler* EditorWindowController::secondaryRuler() const { return editors_->secondaryRuler(); }
QSplitter* EditorWindowController::codeSplit() const { return editors_->split(); }
QWidget* EditorWindowController::previewPane() const { return detailPane_->widget(); }
SegmentedControl* EditorWindowController::detailPicker() const { return detailPane_->detailPicker(); }
QPlainTextEdit* EditorWindowController::inspectionText() const { return detailPane_->inspectionText(); }
QTableWidget* EditorWindowController::outlineTable() const { return detailPane_->outlineTable(); }
QCheckBox* EditorWindowController::countSpaces() const { return detailPane_->countSpaces(); }
QCheckBox* EditorWindowController::countNewlines() const { return detailPane_->countNewlines(); }
QWidget* EditorWindowController::countOptions() const { return detailPane_->countOptions(); }
std::uint64_t EditorWindowController::renderToken() const { return detailPane_->renderToken(); }
QWidget* EditorWindowController::playerBar() const { return detailPane_->playerBar(); }
PreviewWebView* EditorWindowController::web() const { return detailPane_->web(); }
int EditorWindowController::previewTop() const { return detailPane_->previewTop(); }
int EditorWindowController::inspectionTop() const { return detailPane_->inspectionTop(); }
std::optional<std::uint64_t> EditorWindowController::previewRevision() const { return detailPane_->previewRevision(); }
qint64 EditorWindowController::renderCount() const { return detailPane_->renderCount(); }
QToolBar* EditorWindowController::toolbar() const { return toolbar_->toolbar(); }
QCheckBox* EditorWindowController::toolbarWrap() const { return toolbar_->wrap(); }
SegmentedControl* EditorWindowController::modePicker() const { return toolbar_->modePicker(); }

LayoutManager* EditorWindowController::secondaryLayout() const
{
    // Null while no second editor is open.
    return secondaryEditor() ? secondaryEditor()->layoutManager() : nullptr;
}

EditorWindowController::ScheduleCounts EditorWindowController::scheduleCounts() const
{
    // The field order matches ScheduleCounts: statistics, inspection, highlighting, preview,
    // menus.
    return {statusLine_->statisticsSchedules(), detailPane_->inspectionSchedules(), highlightingSchedules_,
            detailPane_->previewSchedules(), menuRefreshes_};
}

DocumentEditor* EditorWindowController::primaryEditor() const { return textView(); }
DocumentEditor* EditorWindowController::secondaryDocumentEditor() const { return secondaryEditor(); }
DocumentEditor* EditorWindowController::focusedEditor() const { return activeEditor(); }

std::vector<DocumentEditor*> EditorWindowController::documentEditors() const
{
    std::vector<DocumentEditor*> editors;
    // Each EditorTextView is handed out through its DocumentEditor base, in EditorPair's order.
    for (EditorTextView* editor : editors_->editors()) editors.push_back(editor);
    return editors;
}

EditorTextView* EditorWindowController::activeEditor() const
{
    // Compared by identity with the focus widget: focus anywhere other than the second editor
    // itself resolves to the primary editor.
    EditorTextView* second = secondaryEditor();
    if (second && firstResponder() == second) return second;
    return textView();
}

QWidget* EditorWindowController::firstResponder() const
{
    if (!window_) return nullptr;
    if (QWidget* focus = window_->focusWidget()) return focus;
    // With no focus widget in the window, falls back to the widget last passed to
    // makeFirstResponder.
    return lastFocusedEditor_;
}

void EditorWindowController::makeFirstResponder(QWidget* widget)
{
    // Remembered even when null, so firstResponder can answer while the window has no focus.
    lastFocusedEditor_ = widget;
    if (widget) widget->setFocus(Qt::OtherFocusReason);
}

SearchController& EditorWindowController::primarySearch()
{
    if (!primarySearch_) {
        QPointer<EditorWindowController> weak(this);
        // Built on first use over the primary editor. The root supplier gives nullopt once the
        // controller is gone.
        primarySearch_ = std::make_unique<SearchController>(textView(), model, [weak] { return weak ? weak->sidebarRoot() : std::nullopt; });
    }
    return *primarySearch_;
}

TextCommands& EditorWindowController::primaryCommands()
{
    if (!primaryCommands_) {
        // A full parse flattens the whole text on another thread: not while the first paint waits.
        if (!firstPaintDone_ && !holdsParses_) {
            syntax().holdParses();
            holdsParses_ = true;
        }
        primaryCommands_ = std::make_unique<TextCommands>(textView(), *model);
    }
    return *primaryCommands_;
}

SyntaxModel& EditorWindowController::syntax() const
{
    return SyntaxModel::of(*model);
}

void EditorWindowController::releaseParses()
{
    // The flag pairs each release with the single hold, so calling this twice (the destructor and
    // the first paint path) releases once.
    if (!holdsParses_) return;
    holdsParses_ = false;
    syntax().releaseParses();
}

SearchController& EditorWindowController::search()
{
    // The second editor's search is used only when that editor exists, has the focus and its
    // search was already built; every other case falls to the primary search.
    if (secondaryEditor() && firstResponder() == secondaryEditor() && secondarySearch_) return *secondarySearch_;
    return primarySearch();
}

TextCommands& EditorWindowController::commands()
{
    if (secondaryEditor() && firstResponder() == secondaryEditor() && secondaryCommands_) return *secondaryCommands_;
    return primaryCommands();
}

WorkspaceCommands* EditorWindowController::workspaceCommands()
{
    // Made once. While no factory is set, this returns nullptr and tries again on the next call.
    if (!workspaceCommands_ && workspaceFactory()) workspaceCommands_ = workspaceFactory()(*this);
    return workspaceCommands_.get();
}

std::optional<QString> EditorWindowController::sidebarRoot() const
{
    // nullopt when the tree has no root node, for example before a root is set.
    if (!fileTree_ || !fileTree_->rootNode()) return std::nullopt;
    return fileTree_->rootNode()->url;
}

void EditorWindowController::refreshMenus()
{
    // Recording the editor lets textViewDidChangeSelection skip rebuilds until the focus moves to
    // the other editor. The counter grows even when no refresher is set.
    menusEditor_ = activeEditor();
    ++menuRefreshes_;
    if (menuRefresher()) menuRefresher()(*this);
}

// MARK: - WindowController

QWidget* EditorWindowController::windowForSheet() const
{
    return window_.get();
}

void EditorWindowController::showWindow()
{
    synchronizeWindowTitleWithDocumentName();
    // A first show means the window is hidden and was never explicitly shown or hidden before.
    const bool firstShow = !window_->isVisible() && !window_->testAttribute(Qt::WA_WState_ExplicitShowHide);
    window_->show();
    if (firstShow) {
        // The halves set before the window had its size are redone at its real width.
        if (QLayout* frame = window_->layout()) frame->activate();
        if (mode_ == Mode::split) {
            // The floor of 2 avoids a zero-width half. A width of 801 becomes 400 and 401.
            const int width = std::max(split_->width(), 2);
            split_->setSizes({width / 2, width - width / 2});
        }
        // A window restored in preview mode hides its text, which then never paints: what waits
        // for that paint (the preview itself, the status line) starts with the window instead.
        if (mode_ == Mode::preview && !firstPaintSeen_) {
            // Deferred to the event loop so the show finishes before the paint-dependent work
            // starts.
            firstPaintSeen_ = true;
            QTimer::singleShot(0, this, [weak = QPointer<EditorWindowController>(this)] {
                if (weak) weak->textViewDidPaint();
            });
        }
    }
    WindowTracker::shared().makeKeyAndOrderFront(window_.get());
    // The focus goes back to the editor that was active, or to the primary one.
    makeFirstResponder(activeEditor());
}

void EditorWindowController::closeWindow()
{
    // The close work runs only once. The state is saved on every call, and the window is hidden,
    // not destroyed.
    if (!closed_) windowWillClose();
    saveRestorableState();
    window_->hide();
}

void EditorWindowController::synchronizeWindowTitleWithDocumentName()
{
    if (!model) return;
    // A file, or no root at all (untitled), uses the document's display name. A folder-only
    // document uses the folder's last path component: /a/proj gives proj.
    const QString name = !model->fileURL().isEmpty() || model->rootDirectory().isEmpty()
                             ? model->displayName()
                             : QFileInfo(model->rootDirectory()).fileName();
    setWindowTitle(name);
    // Where the platform marks an edited document ("名称未設定*").
    window_->setWindowTitle(name + QStringLiteral("[*]"));
}

void EditorWindowController::setDocumentEdited(bool edited)
{
    if (window_) window_->setWindowModified(edited);
}

bool EditorWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Only while hidden: once the window is on screen, a divider the user moved is not reset by
    // later resizes.
    if (watched == split_ && event->type() == QEvent::Resize && mode_ == Mode::split && !window_->isVisible()) {
        // A window laid out or drawn without being shown gets its halves at the width it has.
        const int width = std::max(split_->width(), 2);
        split_->setSizes({width / 2, width - width / 2});
    }
    // Only the primary viewport's first paint counts; firstPaintSeen_ keeps later paints from
    // scheduling it again.
    if (!firstPaintSeen_ && event->type() == QEvent::Paint && watched == textView()->viewport()) {
        // Noted once the paint is done and on its way to the screen.
        firstPaintSeen_ = true;
        QPointer<EditorWindowController> weak(this);
        // Posted so textViewDidPaint runs after this paint event has been handled.
        QTimer::singleShot(0, this, [weak] {
            if (weak) weak->textViewDidPaint();
        });
    } else if (watched == window_.get() && event->type() == QEvent::WindowActivate && mode_ != Mode::preview) {
        // The preview's engine takes the focus of a window behind or hidden (a tab) when it
        // renders there; the window brought up again types into its text, not into the preview.
        QWidget* focus = window_->focusWidget();
        PreviewWebView* preview = web();
        if (focus && preview && (focus == preview || preview->isAncestorOf(focus)))
            activeEditor()->setFocus(Qt::ActiveWindowFocusReason);
    } else if (watched == window_.get() && event->type() == QEvent::Show && !event->spontaneous()
               && WindowTabGroup::groupOf(window_.get()) && mode_ != Mode::preview) {
        // Brought forward as a tab, the window types into its text, wherever the focus was left
        // in it: a name typed for the sidebar's type-ahead would vanish there.
        activeEditor()->setFocus(Qt::TabFocusReason);
    } else if (watched == window_.get() && event->type() == QEvent::Close && !closed_) {
        // The document decides (it may ask to save); the window stays until it agrees.
        event->ignore();
        QTimer::singleShot(0, this, [this] {
            if (Document* owner = WindowController::document()) owner->shouldCloseWindowController(this);
        });
        return true;
    }
    // Every other event passes on unchanged.
    return QObject::eventFilter(watched, event);
}

// MARK: - Document window

void EditorWindowController::reloadDocument()
{
    // The language is detected again before the repaint, so the reloaded text is coloured for it.
    syntax().detectLanguage();
    for (EditorTextView* editor : editors_->editors()) editor->viewport()->update();
    editors_->updateRulers();
    detailPane_->documentKindChanged();
    selectFormatPopups();
    scheduleStatistics();
    refreshInspection();
    schedulePreview(false);
}

// The one notice of a character edit, after every view has followed it: each kind of work is
// scheduled once.
void EditorWindowController::documentTextDidChange(const TextStorageEdit&)
{
    // One parse of the document's text, whichever editors show it.
    syntax().textDidChange();
    ++highlightingSchedules_;
    refreshInspection();
    scheduleStatistics();
    schedulePreview(false);
}

void EditorWindowController::documentFormatDidChange()
{
    selectFormatPopups();
    scheduleStatistics();
}

void EditorWindowController::setPreviewStatus(const QString& message)
{
    statusLine_->setPreviewStatus(message);
}

bool EditorWindowController::isEditable() const
{
    return textView()->isEditable();
}

KoriDocumentWindow::EditorSelection EditorWindowController::activeEditorSelection() const
{
    EditorTextView* editor = activeEditor();
    // The flag is true only when the active editor is an open second editor.
    return {editor == secondaryEditor() && secondaryEditor(), editor->selectedRange()};
}

void EditorWindowController::restoreEditorSelection(const EditorSelection& selection)
{
    // Asking for the second editor after it has closed falls back to the primary one.
    EditorTextView* editor = selection.secondaryEditor && secondaryEditor() ? secondaryEditor() : textView();
    const qsizetype length = editor->textLength();
    // Both values are clamped to the current text. With length 10, location 12 and length 5 become
    // 10 and 0; location 7 and length 5 become 7 and 3.
    const qsizetype location = std::clamp<qsizetype>(selection.range.location, 0, length);
    editor->setSelectedRange({location, std::clamp<qsizetype>(selection.range.length, 0, length - location)});
}

// MARK: - Text delegate

void EditorWindowController::textDidChange(TextView&)
{
    // Any typed edit marks the preview as wanted, so it renders whenever it is shown.
    wantPreview();
}

void EditorWindowController::textViewDidChangeSelection(TextView& view)
{
    (void)view;
    selectFormatPopups();
    scheduleStatistics();
    refreshNavigation();
    detailPane_->selectionDidChange();
    // Menus are rebuilt only while split and only when the selection's editor differs from the one
    // they were last built for.
    if (secondaryEditor() && activeEditor() != menusEditor_) refreshMenus();
}

UndoManager* EditorWindowController::undoManagerForTextView(TextView&)
{
    // Both editors share the document's undo manager; with no model, there is none.
    return model ? model->undoManager() : nullptr;
}

}  // namespace korimado
