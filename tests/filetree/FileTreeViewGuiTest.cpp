/*
 * Tests the file tree sidebar view as a widget: its context menu, its commands to create, rename,
 * move and trash, its typed path field, row flags and icons, its saved preferences, and its cache
 * of which files can be opened. Sidebar roots a view in a folder "w" inside a temporary directory,
 * so there is room outside the root for moves. It installs scripted alert and panel presenters as
 * the shared ones for its lifetime and records the urls the view opens or relocates. Tests queue
 * field texts, answers or panel results before calling a command, wait for the listing with
 * settle, and find rows by walking urls with row. TextController creates plain-text documents for
 * the tests that need a file to be open.
 */
#include "document/KoriDocument.h"
#include "filetree/FileTreeModel.h"
#include "filetree/FileTreeView.h"
#include "platform/documents/DocumentController.h"
#include "platform/documents/FileManager.h"
#include "platform/ui/AccessKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/FileIcons.h"
#include "platform/foundation/FilePath.h"
#include "platform/ui/FileManagerReveal.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "platform/ui/ScriptedFilePanels.h"
#include "settings/EditorSettingsKeys.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QImage>
#include <QTreeView>

#include <atomic>
#include <mutex>
#include <thread>

using namespace korimado;
using korimado::test::TempDir;

namespace {

// Every document it makes is a KoriDocument, whatever type name is passed, so any file in these
// tests opens as plain text.
class TextController : public DocumentController {
public:
    using DocumentController::DocumentController;
    QString defaultType() const override { return KoriDocument::plainTextType; }
    std::unique_ptr<Document> makeDocument(const QString&) override { return std::make_unique<KoriDocument>(); }
};

// A sidebar on a folder of its own, with its prompts, panels and alerts answered by the test.
struct Sidebar {
    TempDir dir;
    // The root is a subfolder of the temporary directory, so dir.path() and dir.file("else") lie
    // outside it.
    QString root = dir.file("w");
    ScriptedAlertPresenter alerts;
    ScriptedFilePanels panels;
    FileTreeView tree;
    QStringList opened;
    // Pairs of old and new path, one for each onRelocate call.
    std::vector<std::pair<QString, QString>> relocated;

    Sidebar()
    {
        QDir().mkpath(root);
        // These presenters are shared globally, so the view's commands show their prompts here
        // rather than on screen.
        AlertPresenter::setShared(&alerts);
        FilePanels::setShared(&panels);
        // Only .txt files can be opened, which decides both the row flags and which new files are
        // opened.
        tree.canOpenFile = [](const QString& url) { return url.endsWith(QStringLiteral(".txt")); };
        tree.onOpen = [this](const QString& url) { opened << url; };
        tree.onRelocate = [this](const QString& from, const QString& to) { relocated.emplace_back(from, to); };
    }
    ~Sidebar()
    {
        // Cleared because the presenters are members and are destroyed with the fixture.
        AlertPresenter::setShared(nullptr);
        FilePanels::setShared(nullptr);
    }
    // Joins the strings as they are, with no standardizing, so results compare equal to the
    // model's urls only for plain relative paths.
    QString at(const QString& relative) const { return root + "/" + relative; }
    QString write(const QString& relative, const QByteArray& bytes = "x") const { return dir.write("w/" + relative, bytes); }

    // Shows the root (or re-roots) and waits for the listing and the remembered item.
    bool show(const std::optional<QString>& selecting = std::nullopt)
    {
        tree.setRoot(root, selecting);
        return settle();
    }
    // Gives true once the root listing is in and no refresh is pending, or false after 3 s.
    bool settle()
    {
        // A refresh shows the rows listed before until its own listing is in.
        return QTest::qWaitFor(
            [&] { return tree.rootNode() && tree.rootNode()->children.has_value() && !tree.model()->isRefreshing(); }, 3000);
    }
    // Walks from the root one path part at a time, matching urls among the rows handed over at
    // each level. For "w/beside/file.txt" it finds beside, then file.txt under it. It gives an
    // invalid index when a folder on the way has not been fetched.
    QModelIndex row(const QString& path) const
    {
        FileTreeModel* model = tree.model();
        QModelIndex parent;
        // Assumes path starts with root and a slash, and drops them to leave the relative part.
        const QString relative = path.mid(root.size() + 1);
        QString walked = root;
        for (const QString& part : relative.split('/')) {
            walked += "/" + part;
            QModelIndex found;
            for (int r = 0; r < model->rowCount(parent); ++r) {
                if (model->index(r, 0, parent).data(FileTreeModel::urlRole).toString() == walked) found = model->index(r, 0, parent);
            }
            if (!found.isValid()) return {};
            parent = found;
        }
        return parent;
    }
    void select(const QString& path)
    {
        // ClearAndSelect makes the row both current and the only one selected, which is what the
        // commands act on.
        tree.outline()->selectionModel()->setCurrentIndex(row(path), QItemSelectionModel::ClearAndSelect);
    }
    QAction* item(const QString& title) const
    {
        for (QAction* action : tree.contextMenu()->actions()) {
            // Titles are compared without their access key markers. An unknown title gives
            // nullptr, which the tests use directly.
            if (withoutAccessKey(action->text()) == title) return action;
        }
        return nullptr;
    }
};

}  // namespace

TEST(FileTreeView, CachesOpenableAnswersUntilTheRootChanges)
{
    TempDir dir;
    const QString file = dir.write(QStringLiteral("sub/a.txt"), "a");
    FileTreeView tree;
    EXPECT_EQ(tree.rootNode(), nullptr);

    std::atomic<int> asked{0};
    // Gives true only on the first call, so a second answer would read false. That lets the test
    // tell a cached answer from a fresh one.
    tree.canOpenFile = [&asked](const QString&) { return ++asked == 1; };
    tree.setRoot(dir.path() + QStringLiteral("/sub/../sub/"), file);
    ASSERT_NE(tree.rootNode(), nullptr);
    // The root url and the path field both show the standardized form of the spelling passed in.
    EXPECT_EQ(tree.rootNode()->url, FileTreeView::standardized(dir.file(QStringLiteral("sub"))));
    EXPECT_EQ(tree.headerText(), QStringLiteral("sub"));
    EXPECT_EQ(tree.pathFieldText(), FileTreeView::standardized(file));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree.rootNode()->children.has_value(); }, 3000));
    EXPECT_EQ(asked, 1) << "asked while listing";

    EXPECT_TRUE(tree.supportsOpening(file));
    // Another spelling of the same file is standardized and hits the cached answer without asking
    // again.
    EXPECT_TRUE(tree.supportsOpening(dir.path() + QStringLiteral("/sub/./a.txt"))) << "same file, cached";
    EXPECT_EQ(asked, 1);

    tree.setRoot(dir.path());
    // Setting a new root clears the cache. The second call gives false, which shows the answer was
    // fetched again.
    EXPECT_FALSE(tree.supportsOpening(file)) << "a new root asks again";
    EXPECT_EQ(asked, 2);
}

TEST(FileTreeView, OpenabilityIsAskedOnTheListingQueueNeverWhileRowsAreShown)
{
    Sidebar s;
    // Odd i gives .txt, so 25 of the 50 files can be opened.
    for (int i = 0; i < 50; ++i) s.write(QStringLiteral("f%1.%2").arg(i).arg(i % 2 ? "txt" : "bin"));
    QDir().mkpath(s.at("folder"));
    std::mutex guard;
    std::vector<std::thread::id> askers;
    s.tree.canOpenFile = [&](const QString& url) {
        const std::lock_guard lock(guard);
        askers.push_back(std::this_thread::get_id());
        return url.endsWith(QStringLiteral(".txt"));
    };
    s.tree.resize(300, 2000);
    s.tree.show();
    ASSERT_TRUE(s.show());
    {
        const std::lock_guard lock(guard);
        EXPECT_EQ(askers.size(), 50u) << "each file once, folders never";
        // Every answer came from a thread other than the test's, so none were asked while
        // painting.
        for (const std::thread::id& id : askers) EXPECT_NE(id, std::this_thread::get_id());
    }
    FileTreeModel* model = s.tree.model();
    int enabled = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (model->flags(index) & Qt::ItemIsEnabled) ++enabled;
        // Tooltips, icons and a full render all read row data. The counter must stay at 50
        // afterwards.
        index.data(Qt::ToolTipRole);
        index.data(Qt::DecorationRole);
    }
    QImage image(s.tree.size(), QImage::Format_ARGB32_Premultiplied);
    s.tree.render(&image);
    // Folders are always enabled, so 25 text files and one folder make 26.
    EXPECT_EQ(enabled, 26) << "25 text files and the folder";
    EXPECT_TRUE(s.tree.supportsOpening(s.at("f1.txt")));
    EXPECT_FALSE(s.tree.supportsOpening(s.at("f2.bin")));
    const std::lock_guard lock(guard);
    EXPECT_EQ(askers.size(), 50u) << "rows, their icons and supportsOpening read the listing's answers";
}

TEST(FileTreeView, ChooseFolderSetsTheRootOnlyWhenConfirmed)
{
    TempDir dir;
    ScriptedFilePanels panels;
    FilePanels::setShared(&panels);
    FileTreeView tree;
    // Nothing is queued, so the panel counts as cancelled and no root is set.
    tree.chooseFolder();  // cancelled
    EXPECT_EQ(tree.rootNode(), nullptr);
    panels.enqueueOpen({true, {dir.path()}, -1});
    tree.chooseFolder();
    FilePanels::setShared(nullptr);

    ASSERT_NE(tree.rootNode(), nullptr);
    EXPECT_EQ(tree.rootNode()->url, FileTreeView::standardized(dir.path()));
    const OpenPanelOptions& shown = panels.openPanels().at(0);
    EXPECT_FALSE(shown.canChooseFiles);
    EXPECT_TRUE(shown.canChooseDirectories);
    EXPECT_EQ(shown.message, FileTreeView::chooseFolderMessage);
}

TEST(FileTreeView, ContextMenuNeedsARootAndASelectedRowForItemCommands)
{
    Sidebar s;
    // An invalid index means a click on empty space. With no root, every command is disabled.
    s.tree.menuWillOpen({});
    for (QAction* action : s.tree.contextMenu()->actions()) {
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
    s.write("a.txt");
    ASSERT_TRUE(s.show());
    s.tree.menuWillOpen({});
    EXPECT_TRUE(s.item("新規ファイル…")->isEnabled());
    EXPECT_TRUE(s.item("更新")->isEnabled());
    EXPECT_FALSE(s.item("名前を変更…")->isEnabled());
    EXPECT_FALSE(s.item("パスをコピー")->isEnabled());
    // Passing the clicked row enables the commands that act on an item.
    s.tree.menuWillOpen(s.row(s.at("a.txt")));
    EXPECT_TRUE(s.item("名前を変更…")->isEnabled());
    EXPECT_TRUE(s.item("ゴミ箱に入れる…")->isEnabled());
}

TEST(FileTreeView, RightClickedRowIsTheOneRenamedAndTheTreeSelectsTheNewName)
{
    Sidebar s;
    s.write("a.txt");
    s.write("b.txt");
    ASSERT_TRUE(s.show());
    s.select(s.at("a.txt"));
    // Right-clicking b.txt moves the selection to it, even though a.txt was selected, so the
    // command acts on the clicked row.
    s.tree.menuWillOpen(s.row(s.at("b.txt")));
    EXPECT_EQ(s.tree.outline()->selectionModel()->selectedIndexes().value(0), s.row(s.at("b.txt")));
    // The spaces around the name are trimmed before the rename.
    s.alerts.enqueueFieldTexts({QStringLiteral("  名前.txt ")});
    s.tree.renameItem();
    ASSERT_EQ(s.alerts.shown().size(), 1);
    EXPECT_EQ(s.alerts.shown().at(0).messageText, QStringLiteral("名前を変更"));
    EXPECT_EQ(s.alerts.shownFields().at(0).at(0).text, QStringLiteral("b.txt")) << "the current name is offered";
    EXPECT_TRUE(QFileInfo::exists(s.at("名前.txt")));
    EXPECT_TRUE(QFileInfo::exists(s.at("a.txt")));
    ASSERT_EQ(s.relocated.size(), 1u);
    // onRelocate gets the old and new paths, so open documents can follow the move.
    EXPECT_EQ(s.relocated[0], std::make_pair(s.at("b.txt"), s.at("名前.txt")));
    EXPECT_EQ(s.tree.model()->selectionURL(), s.at("名前.txt"));
    ASSERT_TRUE(s.settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.tree.outline()->selectionModel()->selectedIndexes().value(0) == s.row(s.at("名前.txt")); }, 3000));

    // Cancelled, or refused: nothing changes and the reason shows.
    s.select(s.at("a.txt"));
    // This answer to the name prompt leaves a.txt in place, as a cancel.
    s.alerts.enqueueAnswer(1);
    s.tree.renameItem();
    EXPECT_TRUE(QFileInfo::exists(s.at("a.txt")));
    s.select(s.at("a.txt"));
    // A colon is refused with a message, and the prompt is not shown again.
    s.alerts.enqueueFieldTexts({QStringLiteral("a:b")});
    s.tree.renameItem();
    EXPECT_EQ(s.tree.messageText(), QStringLiteral("名前を入力してください。スラッシュ、コロン、改行は使えません。"));
    EXPECT_TRUE(QFileInfo::exists(s.at("a.txt")));
}

TEST(FileTreeView, NewItemsGoWhereTheSelectionSaysAndOpenableFilesOpen)
{
    Sidebar s;
    s.write("folder/inner.txt");
    s.write("beside/file.txt");
    ASSERT_TRUE(s.show());

    // With no selection the new file goes in the root under the default name. It is a .txt, so it
    // is opened and selected too.
    s.tree.createFile();  // nothing selected: the default name, in the root
    EXPECT_EQ(s.alerts.shownFields().at(0).at(0).text, QStringLiteral("名称未設定.txt"));
    EXPECT_TRUE(QFileInfo::exists(s.at("名称未設定.txt")));
    EXPECT_EQ(s.opened, QStringList{s.at("名称未設定.txt")});
    EXPECT_EQ(s.tree.model()->selectionURL(), s.at("名称未設定.txt"));

    ASSERT_TRUE(s.settle());
    // Nothing is queued, so the offered default name is kept. That file now exists, and it is
    // refused rather than overwritten.
    s.tree.createFile();  // the same default again: refused, nothing made
    EXPECT_EQ(s.tree.messageText(), QStringLiteral("「名称未設定.txt」はすでに存在します。上書きはしていません。"));

    ASSERT_TRUE(s.settle());
    // With a folder selected, the new file goes inside that folder.
    s.select(s.at("folder"));
    s.alerts.enqueueFieldTexts({QStringLiteral("data.bin")});
    s.tree.createFile();
    EXPECT_TRUE(QFileInfo::exists(s.at("folder/data.bin")));
    EXPECT_EQ(s.opened.size(), 1) << "a file of another type is only selected";

    ASSERT_TRUE(s.settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.row(s.at("beside")).isValid(); }, 3000));
    // beside must be fetched first so that row can reach file.txt inside it.
    s.tree.model()->fetchMore(s.row(s.at("beside")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.row(s.at("beside/file.txt")).isValid(); }, 3000));
    s.select(s.at("beside/file.txt"));
    // With a file selected, the new file goes beside it in the same folder.
    s.alerts.enqueueFieldTexts({QStringLiteral("sibling.txt")});
    s.tree.createFile();
    EXPECT_TRUE(QFileInfo::exists(s.at("beside/sibling.txt")));

    ASSERT_TRUE(s.settle());
    // Clearing the selection puts the new folder back in the root.
    s.tree.outline()->selectionModel()->clear();
    s.tree.createFolder();
    EXPECT_EQ(s.alerts.shownFields().last().at(0).text, QStringLiteral("名称未設定フォルダ"));
    EXPECT_TRUE(QFileInfo(s.at("名称未設定フォルダ")).isDir());
    EXPECT_EQ(s.opened.size(), 2) << "a new folder is not opened";
}

TEST(FileTreeView, TypedPathsReRootOpenOrSayWhyNot)
{
    Sidebar s;
    s.write("a.txt");
    ASSERT_TRUE(s.show());
    const QString elsewhere = s.dir.write("else/where/note.txt", "n");
    s.dir.write("else/where/image.png", "p");

    // A file that cannot be opened only shows a message. The root stays where it was.
    s.tree.pathField()->setText(s.dir.file("else/where/image.png"));
    s.tree.openPath();
    EXPECT_EQ(s.tree.messageText(), FileTreeView::unsupportedFileMessage);
    EXPECT_EQ(s.tree.rootNode()->url, s.root);

    s.tree.pathField()->setText(QStringLiteral("relative"));
    s.tree.openPath();
    EXPECT_EQ(s.tree.messageText(), QStringLiteral("ファイルまたはフォルダのフルパスを入力してください。"));

    // Single quotes around the path are stripped. A file path moves the root to its folder, then
    // selects and opens the file.
    s.tree.pathField()->setText("'" + elsewhere + "'");
    s.tree.openPath();
    EXPECT_EQ(s.tree.rootNode()->url, s.dir.file("else/where"));
    EXPECT_EQ(s.tree.model()->selectionURL(), elsewhere);
    EXPECT_EQ(s.opened, QStringList{elsewhere});

    // A folder path re-roots without opening anything.
    s.tree.pathField()->setText(s.dir.file("else"));
    s.tree.openPath();
    EXPECT_EQ(s.tree.rootNode()->url, s.dir.file("else"));
    EXPECT_EQ(s.opened.size(), 1);
}

TEST(FileTreeView, FilesThatCannotBeOpenedAreDimmedAndClicksOnThemDoNothing)
{
    Sidebar s;
    s.write("image.png");
    s.write("note.txt");
    ASSERT_TRUE(s.show());
    const QModelIndex image = s.row(s.at("image.png"));
    // NoItemFlags greys the row out and stops it from being selected.
    EXPECT_EQ(s.tree.model()->flags(image), Qt::NoItemFlags);
    EXPECT_TRUE(image.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("この形式はKorimadoで開けません。\n")));
    // Calling selected on a disabled row must not open it, even when called directly.
    s.tree.selected(image);
    EXPECT_TRUE(s.opened.isEmpty());
    s.tree.selected(s.row(s.at("note.txt")));
    EXPECT_EQ(s.opened, QStringList{s.at("note.txt")});
    EXPECT_EQ(s.tree.pathFieldText(), s.at("note.txt"));
}

TEST(FileTreeView, ReturnOpensTheCurrentFileAndThePathFieldFollowsARename)
{
    Sidebar s;
    s.write("note.txt");
    s.write("image.png");
    QDir().mkpath(s.at("sub"));
    ASSERT_TRUE(s.show(s.at("image.png")));
    QTreeView* outline = s.tree.outline();
    outline->setCurrentIndex(s.row(s.at("sub")));
    // Return opens only an openable file. A folder row is ignored.
    QTest::keyClick(outline, Qt::Key_Return);
    EXPECT_TRUE(s.opened.isEmpty()) << "a folder row opens nothing";
    s.select(s.at("note.txt"));
    QTest::keyClick(outline, Qt::Key_Return);
    EXPECT_EQ(s.opened, QStringList{s.at("note.txt")});
    EXPECT_EQ(s.tree.pathFieldText(), s.at("note.txt"));
    // Keypad Enter comes with KeypadModifier and must be handled like Return.
    QTest::keyClick(outline, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(s.opened.size(), 2) << "the keypad's Enter too";

    // A move of some other item leaves the field alone.
    s.tree.followRelocation(s.at("image.png"), s.at("picture.png"));
    EXPECT_EQ(s.tree.pathFieldText(), s.at("note.txt")) << "another item's move leaves the field";
    s.tree.followRelocation(s.at("note.txt"), s.at("renamed.txt"));
    EXPECT_EQ(s.tree.pathFieldText(), s.at("renamed.txt"));
    EXPECT_EQ(s.tree.pathField()->toolTip(), s.at("renamed.txt"));
    EXPECT_EQ(s.tree.model()->selectionURL(), s.at("renamed.txt"));
    // Moving a folder that holds the shown file rewrites the front of the path and keeps the rest.
    s.tree.followRelocation(s.root, s.dir.file("moved"));
    EXPECT_EQ(s.tree.pathFieldText(), s.dir.file("moved") + "/renamed.txt") << "a folder around it moved";
}

// Each row shows the desktop's icon for its file's type (folders their folder icon); rows that
// cannot be opened show a faint copy of theirs.
TEST(FileTreeView, RowsShowTheIconOfTheirFilesType)
{
    Sidebar s;
    s.write("note.txt");
    s.write("b.txt");
    s.write("logo.png");
    QDir().mkpath(s.at("sub"));
    ASSERT_TRUE(s.show());
    const auto icon = [&](const char* name) { return s.row(s.at(name)).data(Qt::DecorationRole).value<QIcon>(); };
    // Icons are compared by cacheKey, which matches only when the same cached icon is handed out.
    EXPECT_EQ(icon("note.txt").cacheKey(), FileIcons::iconForFile(s.at("note.txt")).cacheKey());
    EXPECT_EQ(icon("note.txt").cacheKey(), icon("b.txt").cacheKey()) << "one icon per type";
    EXPECT_EQ(icon("sub").cacheKey(), FileIcons::folderIcon().cacheKey());
    const QIcon faint = icon("logo.png");
    // An unopenable file gets its own faint icon, which differs from the desktop's icon for that
    // type.
    EXPECT_NE(faint.cacheKey(), FileIcons::iconForFile(s.at("logo.png")).cacheKey());
    // A second read gives the same key, so the faint copy is made once and reused.
    EXPECT_EQ(faint.cacheKey(), icon("logo.png").cacheKey()) << "made once";
}

TEST(FileTreeView, TrashAsksFirstAndRefusesFoldersHoldingOpenDocuments)
{
    Sidebar s;
    UserDefaults defaults;
    TextController controller(&defaults);
    controller.setAlertPresenter(&s.alerts);
    const QString open = s.write("docs/open.txt", "o");
    s.write("loose.txt", "l");
    // The document is opened before the tree is shown, so the tree's trash check can see it.
    controller.openDocument(open, false, [](Document*, bool, std::optional<ErrorInfo>) {});
    ASSERT_TRUE(s.show());

    s.select(s.at("docs"));
    // A folder that holds an open document is refused with a message before any prompt is shown.
    s.tree.moveItemToTrash();
    EXPECT_EQ(s.tree.messageText(), QStringLiteral("「docs」またはその中の文書を開いています。文書を閉じてからゴミ箱に入れてください。"));
    EXPECT_TRUE(s.alerts.shown().isEmpty()) << "refused before asking";

    s.select(s.at("loose.txt"));
    // This answer declines the trash prompt, so the file stays.
    s.alerts.enqueueAnswer(1);
    s.tree.moveItemToTrash();
    ASSERT_EQ(s.alerts.shown().size(), 1);
    EXPECT_EQ(s.alerts.shown().at(0).messageText, QStringLiteral("「loose.txt」をゴミ箱に入れますか？"));
    EXPECT_TRUE(QFileInfo::exists(s.at("loose.txt")));

    s.select(s.at("loose.txt"));
    // Nothing is queued this time, and the file is trashed.
    s.tree.moveItemToTrash();
    EXPECT_FALSE(QFileInfo::exists(s.at("loose.txt")));
    // Files go to the trash under the test's data home, not the user's.
    const QString trashed = test::testDataHome() + "/Trash/files/loose.txt";
    EXPECT_TRUE(QFileInfo::exists(trashed)) << "the test's own freedesktop trash";
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.settle() && !s.row(s.at("loose.txt")).isValid(); }, 3000));
    for (Document* document : std::vector<Document*>(controller.documents())) document->close();
}

TEST(FileTreeView, RenamingAnOpenFileMovesItsDocumentAndMovingRefusesTheOutside)
{
    Sidebar s;
    UserDefaults defaults;
    TextController controller(&defaults);
    controller.setAlertPresenter(&s.alerts);
    const QString file = s.write("a.txt", "a");
    s.write("sub/keep.txt");
    Document* document = nullptr;
    controller.openDocument(file, false, [&](Document* opened, bool, std::optional<ErrorInfo>) { document = opened; });
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(s.show(file));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.tree.outline()->selectionModel()->selectedIndexes().isEmpty(); }, 3000));

    s.alerts.enqueueFieldTexts({QStringLiteral("b.txt")});
    // Renaming an open file moves its document to the new path as well.
    s.tree.renameItem();
    EXPECT_EQ(document->fileURL(), s.at("b.txt"));

    ASSERT_TRUE(s.settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.row(s.at("b.txt")).isValid(); }, 3000));
    s.select(s.at("b.txt"));
    s.panels.enqueueOpen({true, {s.at("sub")}, -1});
    // The move panel starts in the root and names the item in its message. Choosing sub moves both
    // the file and its document.
    s.tree.moveItem();
    EXPECT_EQ(s.panels.openPanels().last().message, QStringLiteral("「b.txt」の移動先を、開いているフォルダ内から選んでください。"));
    EXPECT_EQ(s.panels.openPanels().last().directory, s.root);
    EXPECT_EQ(document->fileURL(), s.at("sub/b.txt"));
    EXPECT_EQ(s.tree.model()->selectionURL(), s.at("sub/b.txt"));

    ASSERT_TRUE(s.settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.row(s.at("sub/b.txt")).isValid(); }, 3000));
    s.select(s.at("sub/b.txt"));
    // A destination outside the root is refused, and the document stays where it was.
    s.panels.enqueueOpen({true, {s.dir.path()}, -1});
    s.tree.moveItem();
    EXPECT_EQ(s.tree.messageText(), QStringLiteral("開いているフォルダの外へは移動できません。"));
    EXPECT_EQ(document->fileURL(), s.at("sub/b.txt"));
    document->close();
}

TEST(FileTreeView, CopiesAndRevealsTheSelectionOrTheRoot)
{
    Sidebar s;
    s.write("a.txt");
    ASSERT_TRUE(s.show());
    // With no selection, copying takes the root's path.
    s.tree.copyPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s.root);
    EXPECT_EQ(s.tree.messageText(), FileTreeView::copiedPathMessage);
    QStringList revealed;
    // Revealing goes to a handler set by the test, so no file manager opens. It is reset to
    // nullptr afterwards.
    FileManagerReveal::setHandler([&](const QString& path) { revealed << path; });
    s.tree.revealInFinder();
    s.select(s.at("a.txt"));
    s.tree.revealInFinder();
    FileManagerReveal::setHandler(nullptr);
    EXPECT_EQ(revealed, (QStringList{s.root, s.at("a.txt")}));
    // The file manager is told of a name's bytes: a Shift JIS name and a look-alike differ.
    EXPECT_EQ(FileManagerReveal::fileURI(decodedFileName("/tmp/x/\x82\xa0 a.txt")), "file:///tmp/x/%82%A0%20a.txt");
    EXPECT_EQ(FileManagerReveal::fileURI(QStringLiteral("/tmp/x/\uFFFD.txt")), "file:///tmp/x/%EF%BF%BD.txt");
}

TEST(FileTreeView, HiddenFilesAndSortOrderAreSavedAndAppliedOnlyWhenChanged)
{
    Sidebar s;
    s.write(".hidden");
    s.write("b.txt");
    s.write("a.txt");
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setBool(EditorSettingsKey::hiddenFiles, false);
    defaults.setInteger(EditorSettingsKey::treeSortOrder, 0);
    // Fixes both settings before showing, so the tree starts with hidden files off and names
    // ascending.
    s.tree.applyPreferences();
    ASSERT_TRUE(s.show());
    EXPECT_FALSE(s.row(s.at(".hidden")).isValid());

    auto* hidden = s.tree.findChild<QCheckBox*>();
    // Clicking the checkbox saves the setting and reloads the tree, so .hidden then has a row.
    hidden->click();
    EXPECT_TRUE(defaults.boolean(EditorSettingsKey::hiddenFiles));
    ASSERT_TRUE(s.settle());
    EXPECT_TRUE(s.row(s.at(".hidden")).isValid());

    auto* sort = s.tree.findChild<QComboBox*>();
    EXPECT_EQ(sort->itemText(2), QStringLiteral("更新日時（新しい順）"));
    // Index 1 is the name-descending order, so b.txt comes first.
    sort->setCurrentIndex(1);
    s.tree.changeSortOrder();
    EXPECT_EQ(defaults.integer(EditorSettingsKey::treeSortOrder), 1);
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.tree.model()->index(0, 0).data().toString(), QStringLiteral("b.txt"));

    const quint64 generation = s.tree.model()->generation();
    // Settings that match the ones in use do not start a new generation.
    s.tree.applyPreferences();
    EXPECT_EQ(s.tree.model()->generation(), generation) << "unchanged settings do not reload";
    defaults.setBool(EditorSettingsKey::hiddenFiles, false);
    defaults.setInteger(EditorSettingsKey::treeSortOrder, 0);
    // Settings changed outside the view reload the tree and put the controls back in step.
    s.tree.applyPreferences();
    EXPECT_GT(s.tree.model()->generation(), generation);
    EXPECT_FALSE(hidden->isChecked());
    EXPECT_EQ(sort->currentIndex(), 0);
}

TEST(FileTreeView, AnotherProgramsChangesShowAndTheSelectionStays)
{
    Sidebar s;
    s.write("a.txt");
    ASSERT_TRUE(s.show(s.at("a.txt")));
    s.select(s.at("a.txt"));
    // Written straight to disk, as another program would, so only the folder watcher can make it
    // show.
    s.write("新しい.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.row(s.at("新しい.txt")).isValid(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.tree.outline()->selectionModel()->selectedIndexes().value(0) == s.row(s.at("a.txt")); }, 3000));
    ASSERT_TRUE(QFile::remove(s.at("a.txt")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.settle() && !s.row(s.at("a.txt")).isValid(); }, 3000));
    // When the root is deleted, the tree drops its root and shows the root-gone message.
    ASSERT_TRUE(QDir(s.root).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.tree.rootNode() == nullptr; }, 3000));
    EXPECT_EQ(s.tree.messageText(), FileTreeModel::rootGoneMessage);
}

TEST(FileTreeView, AnOpenFolderHandsOverEveryPageAsItIsScrolledAndItsAnswersAreKept)
{
    Sidebar s;
    // Two full pages plus seven, so the view must fetch more than once to reach the end.
    const int total = 2 * FileTreeModel::pageRows + 7;
    QDir().mkpath(s.at("big"));
    for (int i = 0; i < total; ++i) QFile(s.at(QStringLiteral("big/e%1.txt").arg(i))).open(QIODevice::WriteOnly);
    s.write("z.txt");
    std::atomic<int> asked{0};
    s.tree.canOpenFile = [&asked](const QString& url) {
        ++asked;
        return url.endsWith(QStringLiteral(".txt"));
    };
    s.tree.resize(300, 600);
    s.tree.show();
    ASSERT_TRUE(s.show());
    const QPersistentModelIndex big(s.row(s.at("big")));
    ASSERT_TRUE(big.isValid());
    // Expanding the folder in the view starts its listing, with no direct call to fetchMore.
    s.tree.outline()->expand(big);
    FileTreeModel* model = s.tree.model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(big) > 0; }, 5000));

    // Dragged to the bottom again and again, as a user would, until nothing more comes.
    auto scrolled = [&] {
        // Scrolling to the bottom lets the view call fetchMore for the next page. This repeats
        // until canFetchMore turns false.
        s.tree.outline()->scrollToBottom();
        return !model->canFetchMore(big);
    };
    ASSERT_TRUE(QTest::qWaitFor(scrolled, 10000)) << model->rowCount(big) << " rows shown";
    QStringList expected;
    for (const auto& node :
         FileTreeNode::contents(s.at("big"), false, FileTreeSortOrder::nameAscending, FileManager::defaultManager()))
        expected << node->name();
    QStringList shown;
    for (int row = 0; row < model->rowCount(big); ++row) shown << model->index(row, 0, big).data().toString();
    EXPECT_EQ(shown, expected);
    // The root keeps its two rows, big and z.txt, while big's pages are fetched.
    EXPECT_EQ(model->rowCount(), 2) << "the folder and the file after it stay";

    const int listed = asked;
    // Asked once for each file in big and once for z.txt in the root listing, total + 1 in all.
    EXPECT_EQ(listed, total + 1);
    EXPECT_TRUE(s.tree.supportsOpening(s.at("big/e0.txt")));
    EXPECT_TRUE(s.tree.supportsOpening(s.at("z.txt")));
    EXPECT_EQ(asked, listed) << "both listings' answers are used";
    // Re-rooting at big clears the cache, so z.txt, now outside the root, is asked again.
    s.tree.setRoot(s.at("big"));
    EXPECT_TRUE(s.tree.supportsOpening(s.at("z.txt")));
    EXPECT_EQ(asked, listed + 1) << "a new root asks again";
}
