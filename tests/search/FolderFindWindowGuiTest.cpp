/*
 * GUI tests for the folder find window, run through the FolderWindowTest fixture. The fixture
 * opens a document window, and the folder window is shown from it and driven through its own
 * controls and through fixture helpers such as search, settle, cell and tick. The tests check
 * several behaviours: how the window is seeded from the find panel, how the request, options and
 * root are read back from the controls, what drops on the path field do, how a generation counter
 * makes cancelled and superseded runs leave no result, how the result table and status look, and
 * which fields start a search on Return. Fixture state such as beeps, alerts, the panels queue and
 * the root folder carries between steps of one test.
 */
#include "search/FolderWindowFixture.h"

#include "search/ui/FindPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QUrl>

using namespace korimado;

using korimado::test::FolderWindowTest;

TEST_F(FolderWindowTest, OpensOncePerPanelSeededFromTheFileTreeAndThePanel)
{
    window = open(write("sub/doc.txt", "text\n"));
    ASSERT_TRUE(window);
    // The folder field is seeded from rootURL, so the test first waits up to 3 seconds for the
    // search side to learn the document's folder. Without the wait, the comparison of the root
    // field could run before the URL exists.
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->search().rootURL().has_value(); }, 3000));
    FindPanel* panel = window->search().panel();
    panel->findField->setText(QStringLiteral("甲(.)"));
    panel->replaceField->setText(QStringLiteral("乙$1"));
    panel->modePicker->setCurrentIndex(1);
    panel->matchCase->setChecked(false);
    // Whole word is switched on only so the test can show it is not carried over: the request's
    // wholeWord stays false below.
    panel->wholeWord->setChecked(true);  // not taken over

    FolderFindWindowController* folder = show(window);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isVisible());
    EXPECT_EQ(folder->parentWidget(), window->window());
    EXPECT_EQ(folder->windowTitle(), QStringLiteral("フォルダ内検索"));
    EXPECT_EQ(folder->queue().label(), DispatchQueue::applicationLabel(QStringLiteral(".folder-search")));
    // The root is the folder holding the opened document, so opening sub/doc.txt gives the "sub"
    // folder.
    EXPECT_EQ(folder->rootField()->text(), *window->search().rootURL());
    EXPECT_EQ(folder->rootField()->text(), at("sub"));
    EXPECT_EQ(folder->findField()->text(), QStringLiteral("甲(.)"));
    EXPECT_EQ(folder->replaceField()->text(), QStringLiteral("乙$1"));
    EXPECT_EQ(folder->modePicker()->currentIndex(), 1);
    EXPECT_FALSE(folder->matchCaseBox()->isChecked());
    EXPECT_TRUE(folder->recursiveBox()->isChecked());
    EXPECT_FALSE(folder->hiddenBox()->isChecked());
    EXPECT_FALSE(folder->symlinksBox()->isChecked());
    EXPECT_FALSE(folder->currentRequest().options.wholeWord);
    EXPECT_EQ(folder->status(), FolderFindWindowController::initialStatus);
    // Preview, apply and rollback need a result, so all start disabled; each failure message names
    // the button by its text.
    for (QPushButton* b : {folder->previewButton(), folder->applyButton(), folder->rollbackButton()}) {
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    }
    EXPECT_TRUE(folder->button(QStringLiteral("検索"))->isEnabled());
    EXPECT_TRUE(folder->button(QStringLiteral("中止"))->isEnabled());
    const QStringList titles{QStringLiteral("対象"), QStringLiteral("ファイル"), QStringLiteral("一致"),
                             QStringLiteral("一致内容または変更プレビュー")};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(folder->tableModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
    }
    // The file column's width is pinned at 290.
    EXPECT_EQ(folder->table()->columnWidth(1), 290);
    EXPECT_EQ(folder->tableModel()->rowCount(), 0);

    // A second command shows the same window as it was left, whatever the panel says now.
    folder->rootField()->setText(QStringLiteral("/elsewhere"));
    panel->findField->setText(QStringLiteral("other"));
    folder->hide();
    // show returns the same controller pointer. The root field keeps the hand edit and the find
    // field keeps the first pattern rather than the panel's new "other".
    EXPECT_EQ(show(window), folder);
    EXPECT_TRUE(folder->isVisible());
    EXPECT_EQ(folder->rootField()->text(), QStringLiteral("/elsewhere"));
    EXPECT_EQ(folder->findField()->text(), QStringLiteral("甲(.)"));

    // Closing only hides, and cancels.
    folder->close();
    EXPECT_FALSE(folder->isVisible());
    // After close the search still holds the same controller, so a later show reuses it.
    EXPECT_EQ(window->search().folderController(), folder);
    EXPECT_EQ(folder->status(), FolderFindWindowController::cancelledStatus);
}

TEST_F(FolderWindowTest, ReadsTheFixedRequestTheFolderAndTheExclusionsFromTheControls)
{
    FolderFindWindowController* folder = folderWindow();
    ASSERT_TRUE(folder);

    EXPECT_TRUE(FolderFindWindowController::excludedGlobs(QString()).isEmpty());
    EXPECT_EQ(FolderFindWindowController::excludedGlobs(QStringLiteral(" .git/** ,, build/**,\t\n, *.png ")),
              (QStringList{QStringLiteral(".git/**"), QStringLiteral("build/**"), QStringLiteral("*.png")}));

    folder->findField()->setText(QStringLiteral("a.c"));
    folder->replaceField()->setText(QStringLiteral("b"));
    folder->modePicker()->setCurrentIndex(1);
    folder->matchCaseBox()->setChecked(true);
    // Only the pattern, replacement, mode and match-case box come from the controls. The other
    // options checked below are the same fixed set every time.
    SearchRequest request = folder->currentRequest();
    EXPECT_EQ(request.pattern, QStringLiteral("a.c"));
    EXPECT_EQ(request.replacement, QStringLiteral("b"));
    EXPECT_FALSE(request.scope);
    EXPECT_FALSE(request.lineEnding);
    const SearchOptions& o = request.options;
    EXPECT_EQ(o.mode, SearchMode::regularExpression);
    EXPECT_TRUE(o.caseSensitive && o.wraps && o.isMultiline && o.usesUnicodeBoundaries);
    EXPECT_FALSE(o.wholeWord || o.dotMatchesNewline || o.ignoresDiacriticMarks || o.ignoresWidth || o.isLiteralSearch
                 || o.unescapesReplacementString || o.preservedTextualOptionsRawValue || o.preservedRegexOptionsRawValue);
    folder->modePicker()->setCurrentIndex(0);
    EXPECT_EQ(folder->currentRequest().options.mode, SearchMode::text);

    folder->recursiveBox()->setChecked(false);
    folder->hiddenBox()->setChecked(true);
    folder->symlinksBox()->setChecked(true);
    folder->exclusions()->setText(QStringLiteral("*.log, tmp"));
    const FolderSearchOptions options = folder->currentOptions();
    EXPECT_FALSE(options.recursive);
    EXPECT_TRUE(options.includesHiddenFiles);
    EXPECT_TRUE(options.followsSymbolicLinks);
    EXPECT_EQ(options.excludedGlobs, (QStringList{QStringLiteral("*.log"), QStringLiteral("tmp")}));
    // The file size cap is not read from any control; the test pins its value.
    EXPECT_EQ(options.maximumFileBytes, 20'971'520);

    // A leading ~ expands to the home folder and . and .. are folded away, so "~/notes/./a/../b"
    // becomes home + "/notes/b".
    folder->rootField()->setText(QStringLiteral("~/notes/./a/../b"));
    EXPECT_EQ(folder->currentRootURL(), QDir::homePath() + QStringLiteral("/notes/b"));
    folder->rootField()->setText(QStringLiteral("~"));
    EXPECT_EQ(folder->currentRootURL(), QDir::homePath());
    // "/sub/../" folds back to the root itself, with no trailing slash left.
    folder->rootField()->setText(root + QStringLiteral("/sub/../"));
    EXPECT_EQ(folder->currentRootURL(), root);
    // Neither an empty nor a relative folder turns into the working folder.
    folder->rootField()->setText(QString());
    EXPECT_EQ(folder->currentRootURL(), QString());
    folder->rootField()->setText(QStringLiteral("project"));
    EXPECT_EQ(folder->currentRootURL(), QStringLiteral("project"));

    // The chooser asks for one folder and only fills the field.
    panels.enqueueOpen({true, {QStringLiteral("/chosen/folder")}, -1});
    folder->chooseRoot();
    ASSERT_EQ(panels.openPanels().size(), 1);
    EXPECT_TRUE(panels.openPanels()[0].canChooseDirectories);
    EXPECT_FALSE(panels.openPanels()[0].canChooseFiles);
    EXPECT_FALSE(panels.openPanels()[0].allowsMultipleSelection);
    EXPECT_EQ(folder->rootField()->text(), QStringLiteral("/chosen/folder"));
    EXPECT_FALSE(folder->isRunning());
    // The second call gets no accepted reply, and the field keeps the earlier choice.
    folder->chooseRoot();  // cancelled
    EXPECT_EQ(folder->rootField()->text(), QStringLiteral("/chosen/folder"));
}

namespace {

// Records how far a simulated drag got: whether the field accepted the entry, and whether it
// accepted the drop.
struct DropOutcome {
    bool entered = false;
    bool dropped = false;
};

// A drag of data over the middle of field and, when its entry was taken, the drop there.
DropOutcome dropOn(QLineEdit* field, QMimeData& data)
{
    // Every event is aimed at the centre of the field, so the position always lies inside it.
    const QPoint middle = field->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    DropOutcome outcome;
    outcome.entered = enter.isAccepted();
    // A drag move and a drop are only sent after an accepted entry, as in a real drag. A refused
    // entry therefore reports dropped as false.
    if (!outcome.entered) return outcome;
    QDragMoveEvent move(middle, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &move);
    if (!move.isAccepted()) return outcome;
    QDropEvent drop(QPointF(middle), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
    outcome.dropped = drop.isAccepted();
    return outcome;
}

// As file managers offer items: their addresses, and the same as text.
QMimeData* urls(const QList<QUrl>& list)
{
    // The caller owns the returned object; the tests hold it in a unique_ptr.
    auto* data = new QMimeData;
    data->setUrls(list);
    QStringList text;
    // The text form lists the same addresses one per line. A field that only took text would paste
    // them, and the test shows the folder handling wins instead.
    for (const QUrl& url : list) text.append(url.toString());
    data->setText(text.join(u'\n'));
    return data;
}

}  // namespace

// A folder dropped on the path field replaces its text, a file gives its folder; what names no
// local item is refused and leaves the text as it was.
TEST_F(FolderWindowTest, ADroppedFolderOrFileBecomesThePathFieldsFolder)
{
    FolderFindWindowController* folder = folderWindow();
    ASSERT_TRUE(folder);
    QLineEdit* field = folder->rootField();
    const QString file = write("deep/inner/notes.txt", "x\n");
    write("other/keep.txt", "y\n");

    field->setText(QStringLiteral("/half/typ"));
    // The cursor is put mid-text to show that a drop replaces the whole text rather than inserting
    // at the cursor.
    field->setCursorPosition(4);
    std::unique_ptr<QMimeData> data(urls({QUrl::fromLocalFile(at("other"))}));
    DropOutcome outcome = dropOn(field, *data);
    EXPECT_TRUE(outcome.entered && outcome.dropped);
    EXPECT_EQ(field->text(), at("other"));
    EXPECT_EQ(folder->currentRootURL(), at("other"));
    // One undo brings back the text from before the drop.
    field->undo();
    EXPECT_EQ(field->text(), QStringLiteral("/half/typ")) << "the drop is one edit of the field";

    // A file names its folder; of several items the first names the folder.
    data.reset(urls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(at("other"))}));
    outcome = dropOn(field, *data);
    EXPECT_TRUE(outcome.dropped);
    // The first item is deep/inner/notes.txt, so its parent folder is taken and the second item is
    // ignored.
    EXPECT_EQ(field->text(), at("deep/inner"));
    EXPECT_FALSE(folder->isRunning()) << "a drop only fills the field";

    // Both a web address and a local path that does not exist must be refused at entry.
    for (const QList<QUrl>& refused :
         {QList<QUrl>{QUrl(QStringLiteral("https://example.org/folder/"))},
          QList<QUrl>{QUrl::fromLocalFile(at("gone/away"))}}) {
        data.reset(urls(refused));
        outcome = dropOn(field, *data);
        EXPECT_FALSE(outcome.entered) << refused.first().toString().toStdString();
        // A drop sent without an accepted entry is refused as well, and the text stays as it was.
        QDropEvent drop(QPointF(field->rect().center()), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &drop);
        EXPECT_FALSE(drop.isAccepted());
        EXPECT_EQ(field->text(), at("deep/inner"));
    }

    // Plain text is the field's to type in, as anywhere else.
    field->setText(QStringLiteral("/base"));
    // Data with text but no URLs goes through the line edit's ordinary text drop, so "/more" is
    // inserted and gives "/base/more".
    auto* words = new QMimeData;
    words->setText(QStringLiteral("/more"));
    data.reset(words);
    outcome = dropOn(field, *data);
    EXPECT_TRUE(outcome.dropped);
    EXPECT_EQ(field->text(), QStringLiteral("/base/more"));
}

TEST_F(FolderWindowTest, CancelAndLateResultsLeaveNoTrace)
{
    FolderFindWindowController* folder = folderWindow();
    ASSERT_TRUE(folder);
    write("a.txt", "alpha beta\n");
    write("b.txt", "beta\n");

    // Nothing running: the cancel text all the same.
    const std::uint64_t before = folder->generation();
    folder->cancel();
    EXPECT_EQ(folder->status(), FolderFindWindowController::cancelledStatus);
    EXPECT_EQ(folder->generation(), before + 1);

    // Two searches in a row: only the second is shown.
    folder->findField()->setText(QStringLiteral("alpha"));
    folder->searchFolder();
    EXPECT_EQ(folder->status(), QStringLiteral("フォルダを検索中…"));
    folder->findField()->setText(QStringLiteral("beta"));
    folder->searchFolder();
    // After settle, an empty sync on the queue plus a short wait let any late completion from the
    // superseded "alpha" run arrive. The checks then show it was ignored.
    ASSERT_TRUE(settle(folder));
    folder->queue().sync([] {});
    QTest::qWait(1);
    ASSERT_TRUE(folder->result());
    EXPECT_EQ(folder->resultRequest()->pattern, QStringLiteral("beta"));
    EXPECT_EQ(folder->result()->files.size(), 2);

    // A search cancelled before it reports changes nothing.
    folder->findField()->setText(QStringLiteral("alpha"));
    folder->searchFolder();
    // The run is cancelled right after it starts. The earlier "beta" result stays, and the cancel
    // makes no beep.
    folder->cancel();
    folder->queue().sync([] {});
    QTest::qWait(1);
    EXPECT_EQ(folder->status(), FolderFindWindowController::cancelledStatus);
    EXPECT_EQ(folder->resultRequest()->pattern, QStringLiteral("beta"));
    EXPECT_EQ(beeps, 0);
}

TEST_F(FolderWindowTest, SearchListsOneRowPerFileWithItsFirstHitAndTheSkippedEntries)
{
    FolderFindWindowController* folder = folderWindow();
    ASSERT_TRUE(folder);
    write("a.txt", "one\n  two alpha\n");
    write("b/c.txt", "alpha alpha\n");
    // .hidden is not searched while the hidden-files box is unchecked; it counts as a skipped
    // entry.
    write(".hidden", "alpha\n");

    ASSERT_TRUE(search(folder, QStringLiteral("alpha")));
    // Three files are read: a.txt, b/c.txt and the fixture's doc.txt. Two of them hold three hits,
    // .hidden is the one skipped entry, and the time is shown in milliseconds with one decimal.
    const QRegularExpression counts(QStringLiteral(
        "^3ファイルを確認し、2ファイルで3件一致しました（[0-9]+\\.[0-9]ミリ秒）。除外または読込不可: 1件$"));
    EXPECT_TRUE(counts.match(folder->status()).hasMatch()) << folder->status().toStdString();
    EXPECT_EQ(folder->statusLabel()->toolTip(), QStringLiteral(".hidden: 隠しファイル"));
    ASSERT_EQ(folder->tableModel()->rowCount(), 2);
    EXPECT_EQ(cell(folder, 0, 1), QStringLiteral("a.txt"));
    EXPECT_EQ(cell(folder, 0, 1, Qt::ToolTipRole), at("a.txt"));
    EXPECT_EQ(cell(folder, 0, 2), QStringLiteral("1"));
    EXPECT_EQ(cell(folder, 0, 3), QStringLiteral("2行7列:   two alpha"));
    EXPECT_EQ(cell(folder, 1, 1), QStringLiteral("b/c.txt"));
    EXPECT_EQ(cell(folder, 1, 2), QStringLiteral("2"));
    // b/c.txt holds two hits but gets one row, which shows the first hit at 1:1.
    EXPECT_EQ(cell(folder, 1, 3), QStringLiteral("1行1列: alpha alpha"));
    EXPECT_EQ(cell(folder, 1, 3, Qt::ToolTipRole), QString());
    EXPECT_EQ(cell(folder, 1, 0, Qt::AccessibleTextRole), QStringLiteral("b/c.txtを置換対象にする"));
    // Every row starts ticked, and selectedURLs gives absolute paths.
    EXPECT_TRUE(ticked(folder, 0) && ticked(folder, 1));
    EXPECT_TRUE(tickable(folder, 0) && tickable(folder, 1));
    EXPECT_EQ(folder->selectedURLs(), (QSet<QString>{at("a.txt"), at("b/c.txt")}));
    EXPECT_TRUE(folder->previewButton()->isEnabled());
    EXPECT_FALSE(folder->applyButton()->isEnabled());

    // Ticks in search mode switch the apply button, but applying still wants a preview.
    tick(folder, 0, false);
    EXPECT_FALSE(ticked(folder, 0));
    EXPECT_TRUE(folder->applyButton()->isEnabled());
    tick(folder, 1, false);
    EXPECT_FALSE(folder->applyButton()->isEnabled());
    tick(folder, 1, true);
    EXPECT_TRUE(folder->applyButton()->isEnabled());
    const QString shown = folder->status();
    folder->applyPreview();
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_EQ(folder->status(), shown);
    EXPECT_FALSE(folder->isRunning());

    // Failures keep the table as it was and beep.
    folder->modePicker()->setCurrentIndex(1);
    // In expression mode "(" cannot be compiled. The search fails with one beep, and the table and
    // the last result request ("alpha") stay.
    ASSERT_TRUE(search(folder, QStringLiteral("(")));
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(folder->status().contains(QStringLiteral("一致しました"))) << folder->status().toStdString();
    EXPECT_EQ(folder->tableModel()->rowCount(), 2);
    EXPECT_EQ(folder->resultRequest()->pattern, QStringLiteral("alpha"));
    folder->modePicker()->setCurrentIndex(0);
    // A root that names a file is not a folder, so the search reports the folder as not found and
    // beeps again.
    folder->rootField()->setText(at("a.txt"));
    ASSERT_TRUE(search(folder, QStringLiteral("alpha")));
    EXPECT_EQ(folder->status(), QStringLiteral("検索するフォルダが見つかりません。"));
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(folder->tableModel()->rowCount(), 2);

    // Nothing found: an empty table, the counts all the same, and no preview.
    folder->rootField()->setText(root);
    // The exclusions drop folder b and doc.txt, so only a.txt is read. Three entries are skipped,
    // and the tooltip lists each with its reason, one per line.
    folder->exclusions()->setText(QStringLiteral("b, doc.txt"));
    ASSERT_TRUE(search(folder, QStringLiteral("zzz")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^1ファイルを確認し、0ファイルで0件一致しました（.*除外または読込不可: 3件$"))
                    .match(folder->status())
                    .hasMatch())
        << folder->status().toStdString();
    EXPECT_EQ(folder->statusLabel()->toolTip(), QStringLiteral(".hidden: 隠しファイル\nb: 除外条件\ndoc.txt: 除外条件"));
    EXPECT_EQ(folder->tableModel()->rowCount(), 0);
    EXPECT_FALSE(folder->previewButton()->isEnabled());
    EXPECT_FALSE(folder->applyButton()->isEnabled());
    EXPECT_EQ(beeps, 2);
}


// Return in the search, folder and exclusion fields starts the search, as the 検索 button does;
// in the replacement field it does nothing to the files.
TEST_F(FolderWindowTest, ReturnInTheSearchFieldsStartsTheSearch)
{
    FolderFindWindowController* folder = folderWindow();
    ASSERT_TRUE(folder);
    write("a.txt", "alpha\n");
    folder->findField()->setText(QStringLiteral("alpha"));
    // Return in the find field and again in the root field each start a new generation. Each run
    // finds only a.txt.
    for (QLineEdit* field : {folder->findField(), folder->rootField()}) {
        const std::uint64_t before = folder->generation();
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_GT(folder->generation(), before);
        ASSERT_TRUE(settle(folder));
        ASSERT_TRUE(folder->result());
        EXPECT_EQ(folder->result()->files.size(), 1);
    }
    const std::uint64_t before = folder->generation();
    // Return in the replacement field leaves the generation unchanged and starts no run.
    QTest::keyClick(folder->replaceField(), Qt::Key_Return);
    EXPECT_EQ(folder->generation(), before);
    EXPECT_FALSE(folder->isRunning());
}
