/*
 * The folder sidebar: a header, a path field, buttons, a message line, the outline over an
 * OutlineModel, and the hidden-files and sort controls below it. Every change of root, whether
 * chosen, typed, made by a file operation or coming from a refresh, goes through setRoot. setRoot
 * clears the answers on which files may be opened and points the model at the folder, optionally
 * with an item to select. File operations run through operations_, move open documents with
 * finishRelocation, then re-root on the same folder so the new or moved item is selected. The next
 * page of an open folder is fetched here, from scroll and expand signals coalesced into one check
 * per main-loop turn.
 */
#include "filetree/FileTreeView.h"

#include "filetree/DocumentRelocation.h"
#include "filetree/FileTreeModel.h"
#include "platform/foundation/Bundle.h"
#include "platform/documents/Document.h"
#include "platform/documents/DocumentController.h"
#include "platform/documents/FileManager.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AccessKeys.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/FileIcons.h"
#include "platform/ui/FileManagerReveal.h"
#include "platform/ui/FilePanels.h"
#include "settings/EditorSettingsKeys.h"
#include "settings/EditorSettingsSnapshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace korimado {

namespace {

// Every row gets this height from RowDelegate, and setUniformRowHeights lets the outline take it
// from a single row.
constexpr int rowHeight = 27;
// The outline's icon size; faint pixmaps are drawn at twice this, 36 by 36.
constexpr int iconSide = 18;

// The tree with the desktop's icon for each file's type and for folders; items that cannot be
// opened get a faint one.
class OutlineModel : public FileTreeModel {
public:
    using FileTreeModel::FileTreeModel;

    // Only the decoration role differs: folders get the folder icon, files the desktop icon for
    // their path, and the icon is faded when opens() declines the item.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DecorationRole) return FileTreeModel::data(index, role);
        const FileTreeNode* item = node(index);
        if (!item) return {};
        const QIcon plain = item->expandable ? FileIcons::folderIcon() : FileIcons::iconForFile(item->url);
        return opens(*item) ? plain : faint(plain);
    }

private:
    // One faint copy per icon: a tree of thousands of rows has a few types.
    QIcon faint(const QIcon& plain) const
    {
        // operator[] inserts an empty QIcon on the first miss, so a null slot means the faint copy
        // has not been drawn yet; later rows with the same cache key reuse it.
        QIcon& icon = faintIcons_[plain.cacheKey()];
        if (!icon.isNull()) return icon;
        QPixmap pixmap(iconSide * 2, iconSide * 2);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setOpacity(FileTreeView::unopenableIconOpacity);
        plain.paint(&painter, pixmap.rect());
        painter.end();
        // Stores the drawn copy in the hash slot and returns it in one step.
        return icon = QIcon(pixmap);
    }

    // Mutable because data() is const; it holds one entry per distinct plain icon and lives as
    // long as the model.
    mutable QHash<qint64, QIcon> faintIcons_;
};

class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Keeps the style's width and forces every row to rowHeight.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight};
    }
};

// Starts from the application font, so only the size and, for semibold, the weight differ.
QFont systemFont(int points, bool semibold = false)
{
    QFont font = QApplication::font();
    font.setPointSize(points);
    if (semibold) font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

// Delegates with the default file manager.
FileTreeView::FileTreeView(QWidget* parent) : FileTreeView(FileManager::defaultManager(), parent) {}

// The order matters: settings are read before the model is made so it starts with them, and the
// model exists before buildControls, which sets it on the outline and seeds the message label from
// it. Signals are connected last because message_ and outline_ only exist after buildControls.
FileTreeView::FileTreeView(FileManager& fileManager, QWidget* parent)
    : QWidget(parent), fileManager_(&fileManager), operations_(fileManager)
{
    const EditorSettingsSnapshot settings(UserDefaults::standard());
    showHidden_ = settings.hiddenFiles;
    sortOrder_ = fileTreeSortOrder(settings.treeSortOrder);

    model_ = new OutlineModel(fileManager, this);
    model_->showHidden = showHidden_;
    model_->sortOrder = sortOrder_;
    // Listings ask on their queue, each with the check installed when it started.
    model_->openableCheck = [this]() -> FileTreeModel::OpenableCheck {
        // A copy of canOpenFile is returned for the listing to use. With none set, every file is
        // reported as not openable, and the model's own default of opening all files is not used.
        if (canOpenFile) return canOpenFile;
        return [](const QString&) { return false; };
    };
    // Uses selectedNode, so a right-clicked row wins over the outline's selection.
    model_->selectedURL = [this]() -> std::optional<QString> {
        if (const FileTreeNode* node = selectedNode()) return node->url;
        return std::nullopt;
    };
    // Every refresh, also the watcher's, goes through setRoot so that openable files are asked again.
    model_->setRootHandler = [this](const QString& root, const std::optional<QString>& selecting) { setRoot(root, selecting); };
    // Set before buildControls so the label is created showing initialMessage.
    model_->setMessage(initialMessage);
    buildControls();
    buildMenu();
    connect(model_, &FileTreeModel::messageChanged, message_, &QLabel::setText);
    // Each listing's answers are kept as they came: merging a large folder's into the cache would
    // visit every entry on this thread.
    connect(model_, &FileTreeModel::openableAnswered, this,
            [this](const QHash<QString, bool>& answers) { listedAnswers_.push_back(answers); });
    connect(model_, &FileTreeModel::selectRequested, this, &FileTreeView::selectRequested);
    // The model asks for a folder on the way to the remembered item to open; the outline expands
    // it, which loads it in turn.
    connect(model_, &FileTreeModel::expandRequested, outline_, [this](const QModelIndex& index) { outline_->expand(index); });
}

FileTreeView::~FileTreeView() = default;

void FileTreeView::buildControls()
{
    header_ = new QLabel(QStringLiteral("フォルダ"), this);
    header_->setFont(systemFont(13, true));
    // A long folder name must not widen the sidebar.
    header_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Enter in the field goes to openPath.
    pathField_ = new QLineEdit(this);
    pathField_->setPlaceholderText(QStringLiteral("フルパスを入力してEnter"));
    pathField_->setAccessibleName(QStringLiteral("ファイルまたはフォルダのフルパス"));
    pathField_->setFont(systemFont(11));
    connect(pathField_, &QLineEdit::returnPressed, this, &FileTreeView::openPath);

    auto* chooseButton = new QPushButton(QStringLiteral("フォルダを開く…"), this);
    auto* refreshButton = new QPushButton(QStringLiteral("更新"), this);
    connect(chooseButton, &QPushButton::clicked, this, &FileTreeView::chooseFolder);
    connect(refreshButton, &QPushButton::clicked, this, &FileTreeView::refreshTree);

    // Later texts arrive through messageChanged, connected in the constructor.
    message_ = new QLabel(model_->message(), this);
    message_->setWordWrap(true);
    message_->setFont(systemFont(11));
    message_->setForegroundRole(QPalette::PlaceholderText);
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    outline_ = new QTreeView(this);
    outline_->setModel(model_);
    outline_->setHeaderHidden(true);
    outline_->setUniformRowHeights(true);
    outline_->setIndentation(14);
    outline_->setIconSize(QSize(iconSide, iconSide));
    outline_->setItemDelegate(new RowDelegate(outline_));
    outline_->setAccessibleName(QStringLiteral("フォルダとファイルのツリー"));
    outline_->setFrameShape(QFrame::NoFrame);
    outline_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outline_->setSelectionMode(QAbstractItemView::SingleSelection);
    outline_->setContextMenuPolicy(Qt::CustomContextMenu);
    outline_->viewport()->setAutoFillBackground(false);
    // A click opens the file; Enter is handled by the event filter installed below.
    connect(outline_, &QTreeView::clicked, this, &FileTreeView::selected);
    // The outline asks for more rows only of the root when it scrolls to the end: an open folder's
    // next page is asked here, once its last row given is in sight.
    connect(outline_->verticalScrollBar(), &QScrollBar::valueChanged, this, &FileTreeView::schedulePageCheck);
    connect(outline_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &FileTreeView::schedulePageCheck);
    // Expanding a folder adds rows without always moving the scroll bar, so it triggers the check
    // too.
    connect(outline_, &QTreeView::expanded, this, &FileTreeView::schedulePageCheck);
    outline_->installEventFilter(this);
    // menuWillOpen records the row under the pointer before the menu shows. A chosen action runs
    // before exec returns, so it still sees that row; clearing clickedRow_ afterwards makes
    // selectedNode fall back to the outline's selection.
    connect(outline_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        menuWillOpen(outline_->indexAt(point));
        menu_->exec(outline_->viewport()->mapToGlobal(point));
        clickedRow_ = QPersistentModelIndex();
    });

    hiddenButton_ = new QCheckBox(QStringLiteral("隠しファイル"), this);
    hiddenButton_->setChecked(showHidden_);
    // clicked, unlike toggled, is not emitted by setChecked, so applyPreferences can sync the box
    // without writing the setting back.
    connect(hiddenButton_, &QCheckBox::clicked, this, &FileTreeView::toggleHidden);
    sortPicker_ = new QComboBox(this);
    sortPicker_->addItems(fileTreeSortOrderTitles());
    // The picker's titles are in the order of FileTreeSortOrder, so the enum value is the row.
    sortPicker_->setCurrentIndex(static_cast<int>(sortOrder_));
    sortPicker_->setAccessibleName(QStringLiteral("ファイルの並び順"));
    sortPicker_->setFont(systemFont(11));
    // activated is sent only for the user's choice, never for setCurrentIndex.
    connect(sortPicker_, &QComboBox::activated, this, &FileTreeView::changeSortOrder);

    auto* firstRow = new QHBoxLayout;
    firstRow->setSpacing(8);
    firstRow->addWidget(chooseButton);
    firstRow->addWidget(refreshButton);
    firstRow->addStretch(1);
    auto* secondRow = new QHBoxLayout;
    secondRow->setSpacing(8);
    secondRow->setContentsMargins(4, 0, 0, 0);
    secondRow->addWidget(hiddenButton_);
    secondRow->addWidget(sortPicker_);
    secondRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 10);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addSpacing(8);
    layout->addWidget(pathField_);
    layout->addSpacing(8);
    layout->addLayout(firstRow);
    layout->addSpacing(6);
    layout->addWidget(message_);
    layout->addSpacing(6);
    layout->addWidget(outline_, 1);
    layout->addSpacing(6);
    layout->addLayout(secondRow);
}

void FileTreeView::buildMenu()
{
    menu_ = new QMenu(QStringLiteral("ファイル操作"), this);
    // Each title gets its access key. validateMenu matches titles with the key removed, so these
    // titles must match its needItem list.
    const auto add = [this](const QString& title, QChar key, void (FileTreeView::*slot)()) {
        menu_->addAction(withAccessKey(title, key), this, slot);
    };
    add(QStringLiteral("新規ファイル…"), u'N', &FileTreeView::createFile);
    add(QStringLiteral("新規フォルダ…"), u'F', &FileTreeView::createFolder);
    menu_->addSeparator();
    add(QStringLiteral("名前を変更…"), u'R', &FileTreeView::renameItem);
    add(QStringLiteral("フォルダへ移動…"), u'M', &FileTreeView::moveItem);
    add(QStringLiteral("ゴミ箱に入れる…"), u'T', &FileTreeView::moveItemToTrash);
    menu_->addSeparator();
    add(QStringLiteral("ファイルマネージャで表示"), u'S', &FileTreeView::revealInFinder);
    add(QStringLiteral("パスをコピー"), u'C', &FileTreeView::copyPath);
    add(QStringLiteral("更新"), u'U', &FileTreeView::refreshTree);
    // Runs for every showing, also a menu opened by keyboard; menuWillOpen calls it as well.
    connect(menu_, &QMenu::aboutToShow, this, &FileTreeView::validateMenu);
}

void FileTreeView::schedulePageCheck()
{
    // Coalesces: many scroll, range and expand signals in one turn lead to a single
    // fetchPagesInSight on the next.
    if (pageCheckPending_) return;
    pageCheckPending_ = true;
    QPointer<FileTreeView> self(this);
    // The guard drops the check when the view was destroyed before the queue ran it.
    MainQueue::async([self] {
        if (!self) return;
        self->pageCheckPending_ = false;
        self->fetchPagesInSight();
    });
}

// Walks the visible rows from the top. A row that is the last one given of its open folder asks
// that folder for more. Example: a folder of 12000 items shows rows 0 to 4999 first; once row 4999
// scrolls into sight, fetchMore adds the next page. Top-level rows are skipped because the outline
// fetches the root's pages itself.
void FileTreeView::fetchPagesInSight()
{
    const int bottom = outline_->viewport()->height();
    for (QModelIndex row = outline_->indexAt(QPoint(0, 0)); row.isValid(); row = outline_->indexBelow(row)) {
        // The first row whose top is below the viewport ends the walk.
        if (outline_->visualRect(row).top() > bottom) break;
        const QModelIndex parent = row.parent();
        if (parent.isValid() && row.row() == model_->rowCount(parent) - 1 && model_->canFetchMore(parent))
            model_->fetchMore(parent);
    }
}

FileTreeNode* FileTreeView::rootNode() const
{
    return model_->rootNode();
}

// The openable answers belong to the listings of the old tree, and a remembered context-menu row
// may point into it, so all three are dropped before the model re-roots.
void FileTreeView::setRoot(const QString& folder, const std::optional<QString>& selecting)
{
    supportedFileCache.clear();
    listedAnswers_.clear();
    clickedRow_ = QPersistentModelIndex();
    model_->setRoot(folder, selecting);
    // The header reads the model's root rather than folder, so it shows the path as the model
    // stored it; a root with no file name, such as "/", is shown in full.
    const QString root = model_->rootNode()->url;
    const QString name = QFileInfo(root).fileName();
    header_->setText(name.isEmpty() ? root : name);
    header_->setToolTip(root);
    // The path field shows the item to be selected, else the root.
    const QString shown = selecting ? *selecting : root;
    pathField_->setText(shown);
    pathField_->setToolTip(shown);
}

void FileTreeView::refreshTree()
{
    // The model's refresh re-roots through setRootHandler, installed in the constructor, so
    // setRoot above also runs for every refresh.
    model_->refreshTree();
}

void FileTreeView::chooseFolder()
{
    FilePanels* panels = FilePanels::shared();
    // With no file panel there is nothing to choose from, and the root stays.
    if (!panels) return;
    OpenPanelOptions options;
    options.parent = window();
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    options.message = chooseFolderMessage;
    const OpenPanelResult result = panels->runOpenPanel(options);
    if (result.confirmed && !result.paths.isEmpty()) setRoot(result.paths.first());
}

// Folders and files the listing marked openable go straight to opens(). A file the listing did not
// accept is asked once more through a fresh check.
bool FileTreeView::shouldSelect(const FileTreeNode& node) const
{
    // A node the listing has not answered for (one made apart from the tree) is asked here.
    if (!node.expandable && !node.openable && model_->openableCheck) {
        if (const FileTreeModel::OpenableCheck check = model_->openableCheck()) return check(node.url);
    }
    return model_->opens(node);
}

bool FileTreeView::supportsOpening(const QString& file)
{
    // Answers are keyed by standardised path, so two spellings of one file share an entry.
    return cachedAnswer(standardized(file), file);
}

// Lookup order is this view's cache, then each listing's answers in arrival order, then
// canOpenFile itself. Only answers from that last step are stored, and a missing canOpenFile
// yields a cached false.
bool FileTreeView::cachedAnswer(const QString& key, const QString& file)
{
    if (const auto cached = supportedFileCache.constFind(key); cached != supportedFileCache.constEnd()) return *cached;
    for (const QHash<QString, bool>& answers : listedAnswers_) {
        if (const auto listed = answers.constFind(key); listed != answers.constEnd()) return *listed;
    }
    const bool answer = canOpenFile ? canOpenFile(file) : false;
    supportedFileCache.insert(key, answer);
    return answer;
}

// The controls always follow the settings, but the tree is reloaded only when hidden files or the
// sort order actually changed.
void FileTreeView::applyPreferences()
{
    const EditorSettingsSnapshot settings(UserDefaults::standard());
    const FileTreeSortOrder order = fileTreeSortOrder(settings.treeSortOrder);
    hiddenButton_->setChecked(settings.hiddenFiles);
    sortPicker_->setCurrentIndex(static_cast<int>(order));
    if (settings.hiddenFiles == showHidden_ && order == sortOrder_) return;
    // Assigns the new value to both the view's copy and the model's in one step.
    showHidden_ = model_->showHidden = settings.hiddenFiles;
    sortOrder_ = model_->sortOrder = order;
    refreshTree();
}

void FileTreeView::toggleHidden()
{
    showHidden_ = model_->showHidden = hiddenButton_->isChecked();
    // Written to the settings before the reload so other windows reading them see the new value.
    UserDefaults::standard().setBool(EditorSettingsKey::hiddenFiles, showHidden_);
    refreshTree();
}

void FileTreeView::changeSortOrder()
{
    sortOrder_ = model_->sortOrder = fileTreeSortOrder(sortPicker_->currentIndex());
    UserDefaults::standard().setInteger(EditorSettingsKey::treeSortOrder, static_cast<int>(sortOrder_));
    refreshTree();
}

QString FileTreeView::pathFieldText() const
{
    return pathField_->text();
}

QString FileTreeView::headerText() const
{
    return header_->text();
}

QString FileTreeView::messageText() const
{
    return message_->text();
}

// The message goes through the model so messageChanged updates the label.
void FileTreeView::showError(const QString& description)
{
    model_->setMessage(description);
    QApplication::beep();
}

void FileTreeView::openPath()
{
    try {
        // resolve throws ErrorInfo for a path it cannot use; that and the refusal below end in
        // showError.
        const TreePath::Resolved target = TreePath::resolve(pathField_->text());
        if (target.isDirectory) {
            setRoot(target.url);
            return;
        }
        if (!supportsOpening(target.url)) {
            throw ErrorInfo{Bundle::configuration().errorDomain, 415, unsupportedFileMessage, {}};
        }
        // A file becomes the selection in its parent folder, which is made the root, and is then
        // opened.
        setRoot(QFileInfo(target.url).path(), target.url);
        if (onOpen) onOpen(target.url);
    } catch (const ErrorInfo& error) {
        showError(error.description);
    }
}

void FileTreeView::selected(const QModelIndex& index)
{
    const FileTreeNode* node = index.isValid() ? model_->node(index) : nullptr;
    // Folders, rows that are not nodes and files that may not be opened are ignored.
    if (!node || node->expandable || !supportsOpening(node->url)) return;
    // A row listed as a file is checked on disk, and nothing opens when the path is now a folder.
    if (fileManager_->attributes(node->url).isDirectory) return;
    model_->setSelectionURL(node->url);
    pathField_->setText(node->url);
    pathField_->setToolTip(node->url);
    if (onOpen) onOpen(node->url);
}

void FileTreeView::openCurrentRow()
{
    selected(outline_->currentIndex());
}

bool FileTreeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == outline_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Only the keypad modifier is tolerated, so Enter from either keyboard opens the row,
        // while Shift+Return and others reach the outline unchanged.
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            openCurrentRow();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Called when something at oldURL moved to newURL. The path field's text and the model's
// remembered selection are each rebased when they lie at or under the old path, and are left alone
// otherwise.
void FileTreeView::followRelocation(const QString& oldURL, const QString& newURL)
{
    const QString oldBase = standardized(oldURL);
    const QString newBase = standardized(newURL);
    const QString shown = pathField_->text();
    if (!shown.isEmpty() && TreePath::isAtOrUnder(standardized(shown), oldBase)) {
        const QString moved = TreePath::rebased(standardized(shown), oldBase, newBase);
        pathField_->setText(moved);
        pathField_->setToolTip(moved);
    }
    if (const auto remembered = model_->selectionURL(); remembered && TreePath::isAtOrUnder(*remembered, oldBase))
        model_->setSelectionURL(TreePath::rebased(*remembered, oldBase, newBase));
}

// Makes the row current and the only selection, then scrolls it into view.
void FileTreeView::selectRequested(const QModelIndex& index)
{
    if (!index.isValid()) return;
    outline_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    outline_->scrollTo(index);
}

// While a context menu is open, the row under the pointer wins. Otherwise the first selected index
// is used, the only one under single selection.
FileTreeNode* FileTreeView::selectedNode() const
{
    if (clickedRow_.isValid()) return model_->node(clickedRow_);
    const QModelIndexList rows = outline_->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? nullptr : model_->node(rows.first());
}

// No root gives nothing. With nothing selected, the root is used; a selected folder is used as is,
// and a selected file gives its parent folder.
std::optional<QString> FileTreeView::targetDirectory() const
{
    if (!rootNode()) return std::nullopt;
    const FileTreeNode* node = selectedNode();
    if (!node) return rootNode()->url;
    return node->expandable ? node->url : QFileInfo(node->url).path();
}

// A right-click on blank space gives an invalid index, so clickedRow_ is invalid and the existing
// selection stays in use.
void FileTreeView::menuWillOpen(const QModelIndex& clicked)
{
    clickedRow_ = QPersistentModelIndex(clicked);
    if (clicked.isValid()) outline_->selectionModel()->setCurrentIndex(clicked, QItemSelectionModel::ClearAndSelect);
    validateMenu();
}

void FileTreeView::validateMenu()
{
    const bool hasRoot = rootNode() != nullptr;
    const bool hasItem = selectedNode() != nullptr;
    static const QStringList needItem = {QStringLiteral("名前を変更…"), QStringLiteral("フォルダへ移動…"),
                                         QStringLiteral("ゴミ箱に入れる…"), QStringLiteral("ファイルマネージャで表示"),
                                         QStringLiteral("パスをコピー")};
    for (QAction* action : menu_->actions()) {
        if (action->isSeparator()) continue;
        // Everything is disabled without a root; the actions in needItem also need a selected
        // node.
        action->setEnabled(hasRoot && (hasItem || !needItem.contains(withoutAccessKey(action->text()))));
    }
}

std::optional<QString> FileTreeView::promptForName(const QString& title, const QString& message, const QString& defaultValue)
{
    // Without anyone to ask, nothing is created or renamed.
    AlertPresenter* presenter = AlertPresenter::shared();
    if (!presenter) return std::nullopt;
    const AlertField field{defaultValue, QString(), QStringLiteral("名前"), 320};
    const Alert alert{title, message, {QStringLiteral("実行"), QStringLiteral("キャンセル")}, Alert::Style::informational};
    QStringList typed;
    // Button 0 is the first button. Any other button, or no text returned, counts as cancelled.
    if (presenter->runModal(alert, {field}, typed) != 0 || typed.isEmpty()) return std::nullopt;
    return typed.first();
}

void FileTreeView::createFile()
{
    const auto name = promptForName(QStringLiteral("新規ファイル"), QStringLiteral("ファイル名を入力してください。"),
                                    Document::untitledBaseName + QStringLiteral(".txt"));
    // The root is checked after the prompt because it may have changed while the dialog was open.
    if (!name || !rootNode()) return;
    const auto folder = targetDirectory();
    if (!folder) return;
    const QString root = rootNode()->url;
    try {
        const QString made = operations_.createFile(*folder, *name, root);
        // Re-rooting on the same folder clears the caches and selects the new file, so the
        // openable check below is answered afresh.
        setRoot(root, made);
        if (supportsOpening(made) && onOpen) onOpen(made);
    } catch (const WorkspaceFileError& error) {
        showError(error.errorDescription());
    }
}

void FileTreeView::createFolder()
{
    const auto name = promptForName(QStringLiteral("新規フォルダ"), QStringLiteral("フォルダ名を入力してください。"),
                                    Document::untitledBaseName + QStringLiteral("フォルダ"));
    if (!name || !rootNode()) return;
    const auto folder = targetDirectory();
    if (!folder) return;
    const QString root = rootNode()->url;
    try {
        // The created folder's path becomes the item selected after the reload.
        setRoot(root, operations_.createFolder(*folder, *name, root));
    } catch (const WorkspaceFileError& error) {
        showError(error.errorDescription());
    }
}

void FileTreeView::renameItem()
{
    const FileTreeNode* node = selectedNode();
    if (!node) return;
    // The path is kept as a string, and the node is not read again after the prompt.
    const QString item = node->url;
    const auto name = promptForName(QStringLiteral("名前を変更"), QStringLiteral("新しい名前を入力してください。"),
                                    QFileInfo(item).fileName());
    if (!name || !rootNode()) return;
    const QString root = rootNode()->url;
    try {
        // Renaming is a move within the same parent folder under the new name.
        const QString moved = operations_.move(item, QFileInfo(item).path(), *name, root);
        // Open documents and the owner follow the move before the tree is reloaded around the new
        // path.
        finishRelocation(item, moved);
        setRoot(root, moved);
    } catch (const WorkspaceFileError& error) {
        showError(error.errorDescription());
    }
}

void FileTreeView::moveItem()
{
    const FileTreeNode* node = selectedNode();
    FilePanels* panels = FilePanels::shared();
    if (!node || !rootNode() || !panels) return;
    const QString item = node->url;
    const QString root = rootNode()->url;
    OpenPanelOptions options;
    options.parent = window();
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    // The panel opens at the item's current folder.
    options.directory = QFileInfo(item).path();
    options.message = QStringLiteral("「") + QFileInfo(item).fileName() +
                      QStringLiteral("」の移動先を、開いているフォルダ内から選んでください。");
    options.prompt = QStringLiteral("移動");
    const OpenPanelResult result = panels->runOpenPanel(options);
    if (!result.confirmed || result.paths.isEmpty()) return;
    try {
        // No name is given, so the item keeps its own name.
        const QString moved = operations_.move(item, result.paths.first(), std::nullopt, root);
        finishRelocation(item, moved);
        setRoot(root, moved);
    } catch (const WorkspaceFileError& error) {
        showError(error.errorDescription());
    }
}

void FileTreeView::moveItemToTrash()
{
    const FileTreeNode* node = selectedNode();
    if (!node || !rootNode()) return;
    const QString item = node->url;
    const QString name = QFileInfo(item).fileName();
    const QString root = rootNode()->url;
    // Any open document at or under the item stops the operation before the user is asked.
    if (!DocumentRelocation::openDocuments(item, DocumentController::shared()).empty()) {
        showError(WorkspaceFileError::openDocument(name).errorDescription());
        return;
    }
    // Nothing is trashed without the user's answer.
    AlertPresenter* presenter = AlertPresenter::shared();
    if (!presenter) return;
    const Alert alert{QStringLiteral("「") + name + QStringLiteral("」をゴミ箱に入れますか？"),
                      QStringLiteral("必要な場合はゴミ箱から戻せます。"),
                      {QStringLiteral("ゴミ箱に入れる"), QStringLiteral("キャンセル")},
                      Alert::Style::warning};
    if (presenter->runModal(alert) != 0) return;
    ErrorInfo error;
    // The outcome is applied on a later main-loop turn, and the guard skips it when the view is
    // gone by then.
    const bool trashed = fileManager_->trashItem(item, &error);
    QPointer<FileTreeView> self(this);
    MainQueue::async([self, trashed, error, root] {
        if (!self) return;
        if (trashed) {
            // After trashing, the root is reloaded with nothing to select.
            self->setRoot(root);
        } else {
            self->showError(WorkspaceFileError::operationFailed(QStringLiteral("ゴミ箱へ移動"), error).errorDescription());
        }
    });
}

void FileTreeView::revealInFinder()
{
    const FileTreeNode* node = selectedNode();
    // Without a selection, the root is shown instead.
    if (!node) node = rootNode();
    if (node) FileManagerReveal::reveal(node->url);
}

void FileTreeView::copyPath()
{
    const FileTreeNode* node = selectedNode();
    if (!node) node = rootNode();
    if (!node) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Cleared before the new text is set, so only the path is left on the clipboard.
    clipboard->clear();
    clipboard->setText(node->url);
    model_->setMessage(copiedPathMessage);
}

void FileTreeView::finishRelocation(const QString& oldURL, const QString& newURL)
{
    // Documents are moved first, then the owner's hook runs with the same pair of paths.
    DocumentRelocation::relocate(oldURL, newURL, DocumentController::shared());
    if (onRelocate) onRelocate(oldURL, newURL);
}

}  // namespace korimado
