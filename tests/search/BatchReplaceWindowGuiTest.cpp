#include "search/ui/BatchReplaceWindowController.h"

#include "platform/foundation/MainThreadWatchdog.h"

#include "document/KoriDocument.h"
#include "editor/EditorTextView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/ProgressSheet.h"
#include "platform/ui/ScriptedFilePanels.h"
#include "search/batch/BatchReplaceEngine.h"
#include "search/ui/BatchRuleTableModel.h"
#include "search/ui/BatchRuleTableView.h"
#include "search/ui/SearchController.h"
#include "support/WindowFixture.h"
#include "support/TestSupport.h"
#include "window/EditorWindowController.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <utility>

using namespace korimado;

namespace {

class BatchWindowTest : public ::testing::Test {
protected:
    void SetUp() override { FilePanels::setShared(&panels); }
    void TearDown() override
    {
        window = nullptr;
        document.reset();
        FilePanels::setShared(nullptr);
        QDir(Bundle::applicationSupportPath(QStringLiteral("Replacements"))).removeRecursively();
    }
    void open(const QString& text)
    {
        document = test::readFileDocument(dir, QStringLiteral("文書.txt"), text.toUtf8());
        window = &test::openDocumentWindow(*document);
        window->window()->show();
        window->search().perform(QStringLiteral("showBatchReplace:"), nullptr);
        batch = window->search().batchController();
        ASSERT_TRUE(batch);
        batch->beep = [this] { ++beeps; };
    }
    // The field of the cell being edited, or none.
    QLineEdit* cell(int row, int column) { return qobject_cast<QLineEdit*>(batch->table()->editorAt(row, column)); }
    // Types into a cell without confirming it, as a click into it and keys would.
    void typeInto(int row, int column, const QString& s)
    {
        auto* field = qobject_cast<QLineEdit*>(batch->table()->beginEditing(row, column));
        ASSERT_TRUE(field);
        field->setFocus();
        field->insert(s);
        field->setModified(true);  // as typing leaves it
    }
    // Clicks a row's check box where the view draws it.
    void clickCheck(int row, int column)
    {
        BatchRuleTableView* view = batch->table();
        const QModelIndex index = view->model()->index(row, column);
        view->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = view->visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    }
    void chooseMode(int row, int item)
    {
        auto* picker = qobject_cast<QComboBox*>(batch->table()->beginEditing(row, BatchRuleTableModel::mode));
        ASSERT_TRUE(picker);
        picker->setCurrentIndex(item);
        Q_EMIT picker->activated(item);
    }
    QString accessible(int row, int column)
    {
        return batch->ruleModel()->index(row, column).data(Qt::AccessibleTextRole).toString();
    }
    void addRule(const QString& find, const QString& replacement)
    {
        batch->addRule();
        const int row = batch->table()->selectionModel()->selectedRows().first().row();
        typeInto(row, 1, find);
        typeInto(row, 2, replacement);
    }
    void apply()
    {
        batch->applyRules();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !batch->isRunning(); }, 5000));
        QTest::qWait(1);
    }
    UndoManager& undo() { return *document->undoManager(); }
    // Rule files are read on a queue: waits for the result to reach the window.
    void settleRules() { EXPECT_TRUE(QTest::qWaitFor([this] { return !batch->isReadingRules(); }, 30000)); }

    test::TempDir dir;
    ScriptedFilePanels panels;
    std::unique_ptr<KoriDocument> document;
    EditorWindowController* window = nullptr;
    BatchReplaceWindowController* batch = nullptr;
    int beeps = 0;
};

}  // namespace

TEST_F(BatchWindowTest, RuleTableEditingAddsRemovesAndMoves)
{
    open(QStringLiteral("text"));
    EXPECT_TRUE(batch->isVisible());
    EXPECT_EQ(batch->windowTitle(), QStringLiteral("複数置換"));
    ASSERT_EQ(batch->rules().size(), 1);
    EXPECT_EQ(batch->table()->selectionModel()->selectedRows().first().row(), 0);

    // Removing the only rule leaves one fresh rule; with nothing selected nothing happens.
    const QUuid first = batch->rules()[0].id;
    batch->removeRule();
    ASSERT_EQ(batch->rules().size(), 1);
    EXPECT_NE(batch->rules()[0].id, first);
    batch->table()->clearSelection();
    batch->removeRule();
    EXPECT_EQ(batch->rules().size(), 1);

    // Adding with nothing selected goes to the top and starts editing its search text.
    batch->addRule();
    ASSERT_EQ(batch->rules().size(), 2);
    EXPECT_EQ(batch->focusWidget(), cell(0, 1));
    typeInto(0, 1, QStringLiteral("甲"));
    batch->addRule();  // ends the cell's editing first, then goes after row 0
    EXPECT_EQ(batch->rules()[0].find, QStringLiteral("甲"));
    typeInto(1, 1, QStringLiteral("乙"));
    batch->moveRuleUp();
    EXPECT_EQ(batch->rules()[0].find, QStringLiteral("乙"));
    EXPECT_EQ(batch->rules()[1].find, QStringLiteral("甲"));
    batch->moveRuleUp();  // the first row up: nothing
    EXPECT_EQ(batch->rules()[0].find, QStringLiteral("乙"));
    batch->table()->selectRow(2);
    batch->moveRuleDown();  // the last row down: nothing
    EXPECT_EQ(batch->rules().size(), 3);

    // The row controls write the rule they show, and are read out with their row's number.
    EXPECT_EQ(accessible(1, 0), QStringLiteral("ルール2を有効にする"));
    EXPECT_EQ(accessible(1, 4), QStringLiteral("ルール2で大文字と小文字を無視する"));
    EXPECT_EQ(accessible(2, 1), QStringLiteral("ルール3の検索文字列"));
    clickCheck(1, BatchRuleTableModel::enabled);
    clickCheck(1, BatchRuleTableModel::ignoreCase);
    EXPECT_FALSE(batch->rules()[1].enabled);
    EXPECT_FALSE(batch->rules()[1].options.caseSensitive);
    EXPECT_TRUE(batch->rules()[0].enabled) << "only the row clicked";
    chooseMode(1, 1);
    EXPECT_EQ(batch->rules()[1].options.mode, SearchMode::regularExpression);
    typeInto(1, 5, QStringLiteral("メモ"));
    EXPECT_EQ(cell(1, 5)->accessibleName(), QStringLiteral("ルール2の説明"));
    QTest::keyClick(cell(1, 5), Qt::Key_Return);
    QCoreApplication::processEvents();  // the view stores and closes the cell from its loop
    EXPECT_EQ(batch->rules()[1].description, std::optional<QString>(QStringLiteral("メモ")));
}

TEST_F(BatchWindowTest, ApplyingThreeRulesIsOneUndoStep)
{
    open(QStringLiteral("りんご と みかん と ぶどう"));
    typeInto(0, 1, QStringLiteral("りんご"));
    typeInto(0, 2, QStringLiteral("林檎"));
    addRule(QStringLiteral("みかん"), QStringLiteral("蜜柑"));
    addRule(QStringLiteral("林檎"), QStringLiteral("🍎"));  // sees what the rules above made
    window->textView()->setSelectedRange({20, 0});
    apply();  // the last cell was never confirmed: applying ends its editing first
    EXPECT_EQ(window->textView()->string(), QStringLiteral("🍎 と 蜜柑 と ぶどう"));
    EXPECT_EQ(batch->status(), QStringLiteral("3件を3個のルールで置換しました。"));
    EXPECT_EQ(window->textView()->selectedRange(), TextRange(13, 0)) << "the old start, clamped to the new text";
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("複数置換"));
    undo().undo();
    EXPECT_EQ(window->textView()->string(), QStringLiteral("りんご と みかん と ぶどう"));
    EXPECT_FALSE(undo().canUndo());

    // Nothing enabled: nothing found, nothing made.
    for (int row = 0; row < 3; ++row) clickCheck(row, BatchRuleTableModel::enabled);
    apply();
    EXPECT_EQ(batch->status(), QStringLiteral("一致する文字列はありません。"));
    EXPECT_FALSE(undo().canUndo());

    // A read-only editor refuses without a beep.
    for (int row = 0; row < 3; ++row) clickCheck(row, BatchRuleTableModel::enabled);
    window->textView()->setEditable(false);
    apply();
    EXPECT_EQ(batch->status(), QStringLiteral("この文書は編集できません。"));
    EXPECT_EQ(beeps, 0);
    window->textView()->setEditable(true);

    // Two applies in a row: the first is dropped, the second applies.
    batch->applyRules();
    apply();
    EXPECT_EQ(window->textView()->string(), QStringLiteral("🍎 と 蜜柑 と ぶどう"));
    EXPECT_EQ(batch->status(), QStringLiteral("3件を3個のルールで置換しました。"));
}

TEST_F(BatchWindowTest, ClosingWithACellBeingEditedIsSafe)
{
    for (int round = 0; round < 5; ++round) {
        open(QStringLiteral("x"));
        batch->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(batch));
        typeInto(0, 1, QStringLiteral("未確定"));
        ASSERT_EQ(QApplication::focusWidget(), cell(0, 1));
        // hiding the focused cell must not write into the dying window
        document->removeWindowController(std::exchange(window, nullptr));
        document.reset();
    }
}

TEST_F(BatchWindowTest, SavesAndLoadsEachFormatAndRefusesWhatItCannotWrite)
{
    open(QStringLiteral("x"));
    typeInto(0, 1, QStringLiteral("a"));
    typeInto(0, 2, QStringLiteral("b"));
    addRule(QStringLiteral("c"), QStringLiteral("d"));
    clickCheck(1, BatchRuleTableModel::enabled);  // disabled rules are saved too

    const struct {
        const char* name;
        const char* label;
    } formats[] = {{"規則.cotrpl", ".cotrpl置換定義"}, {"規則.json", "Korimado JSON"}, {"規則.tsv", "TSV"}};
    for (const auto& f : formats) {
        if (QByteArray(f.name).endsWith("tsv")) {
            // Text lines cannot hold a disabled rule: enable it first.
            clickCheck(1, BatchRuleTableModel::enabled);
        }
        const QString path = dir.file(QString::fromUtf8(f.name));
        panels.enqueueSave({true, path});
        batch->saveRules();
        EXPECT_EQ(batch->status(), QStringLiteral("2件のルールを") + QString::fromUtf8(f.label) + QStringLiteral("で保存しました。"))
            << batch->status().toStdString();
        panels.enqueueOpen({true, {path}, -1});
        batch->loadRules();
        settleRules();
        EXPECT_EQ(batch->status(), QStringLiteral("2件のルールを読み込みました。")) << f.name;
        ASSERT_EQ(batch->rules().size(), 2);
        EXPECT_EQ(batch->rules()[1].find, QStringLiteral("c"));
        EXPECT_EQ(batch->rules()[1].enabled, QByteArray(f.name).endsWith("tsv")) << "disabled rules are saved too";
    }
    EXPECT_EQ(panels.savePanels().first().nameFieldValue, QStringLiteral("複数置換.cotrpl"));
    EXPECT_TRUE(panels.savePanels().first().nameFilters.first().contains(QStringLiteral("*.cotrpl")));
    EXPECT_TRUE(panels.openPanels().first().nameFilters.first().contains(QStringLiteral("*.json")));

    // A regular-expression rule cannot go to TSV: refused with a beep, nothing written.
    chooseMode(0, 1);
    panels.enqueueSave({true, dir.file(QStringLiteral("lossy.tsv"))});
    batch->saveRules();
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("lossy.tsv"))));

    // An unreadable file keeps the rules; an empty one leaves one fresh rule.
    const QList<BatchReplaceRule> before = batch->rules();
    panels.enqueueOpen({true, {dir.write(QStringLiteral("bad.json"), "{")}, -1});
    batch->loadRules();
    settleRules();
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(batch->rules(), before);
    panels.enqueueOpen({true, {dir.write(QStringLiteral("empty.tsv"), "")}, -1});
    batch->loadRules();
    settleRules();
    EXPECT_EQ(batch->status(), QStringLiteral("1件のルールを読み込みました。"));
    EXPECT_EQ(batch->rules().size(), 1);
    panels.enqueueOpen({});
    batch->loadRules();  // cancelled: nothing
    EXPECT_EQ(batch->rules().size(), 1);
}

TEST_F(BatchWindowTest, TheLibraryListsDefinitionsAndChecksAChoiceBeforeUsingIt)
{
    const QString library = Bundle::applicationSupportDirectory(QStringLiteral("Replacements"));
    ASSERT_FALSE(library.isEmpty());
    open(QStringLiteral("x"));
    EXPECT_FALSE(batch->savedRulePicker()->isEnabled());
    EXPECT_EQ(batch->savedRulePicker()->itemText(0), QStringLiteral("保存済みルールはありません"));

    auto rule = [](const QString& find) {
        BatchReplaceRule r = BatchReplaceWindowController::freshRule();
        r.find = find;
        return r;
    };
    BatchReplaceDocument good;
    good.rules = {rule(QStringLiteral("a")), rule(QStringLiteral("b"))};
    BatchReplaceEngine::save(good, library + QStringLiteral("/良い10.cotrpl"));
    BatchReplaceDocument bad;
    bad.rules = {rule(QStringLiteral("a")), rule(QStringLiteral("b")), rule(QString())};
    BatchReplaceEngine::save(bad, library + QStringLiteral("/悪い2.cotrpl"));

    batch->showWindow();
    QComboBox* picker = batch->savedRulePicker();
    ASSERT_EQ(picker->count(), 3);
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_EQ(picker->itemText(0), QStringLiteral("保存済みルールを選択…"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("悪い2"));
    EXPECT_EQ(picker->itemText(2), QStringLiteral("良い10"));

    const QList<BatchReplaceRule> before = batch->rules();
    picker->setCurrentIndex(1);
    batch->selectSavedRule(1);
    settleRules();
    EXPECT_EQ(batch->status(), QStringLiteral("保存済みルールの条件3は検索文字列が空です。"));
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(batch->rules(), before);

    const std::uint64_t revision = document->revision();
    picker->setCurrentIndex(2);
    batch->selectSavedRule(2);
    settleRules();
    EXPECT_EQ(batch->status(), QStringLiteral("保存済みルール「良い10」を読み込みました。文書にはまだ適用していません。"));
    ASSERT_EQ(batch->rules().size(), 2);
    EXPECT_EQ(document->revision(), revision) << "nothing reaches the document until applied";
}

TEST_F(BatchWindowTest, ApplyingFlattensTheTextOnItsQueueNeverOnTheMainThread)
{
    QString body;
    for (int i = 0; i < 20'000; ++i) body += QStringLiteral("行%1 りんご\n").arg(i);
    open(body);
    window->textView()->insertText(QStringLiteral("x"));  // the text as read is no longer current
    const std::uint64_t flattenings = document->storage().flattenings();
    typeInto(0, 1, QStringLiteral("りんご"));
    typeInto(0, 2, QStringLiteral("林檎"));
    apply();
    EXPECT_EQ(batch->status(), QStringLiteral("20000件を1個のルールで置換しました。"));
    EXPECT_EQ(document->storage().flattenings(), flattenings);
}

TEST_F(BatchWindowTest, RuleFilesAreReadOffTheMainThreadAndRefusedAboveTheDocumentLimit)
{
    open(QStringLiteral("x"));
    const QList<BatchReplaceRule> before = batch->rules();

    // Sparse: no disk space is used, and reading it whole would take 64 MiB and seconds.
    const QString huge = dir.file(QStringLiteral("huge.tsv"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(BatchReplaceEngine::maximumFileSize + 1));
    }
    panels.enqueueOpen({true, {huge}, -1});
    batch->loadRules();
    settleRules();
    EXPECT_EQ(batch->status(), QStringLiteral("この版で開けるファイルは64 MiBまでです。"));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(batch->rules(), before);

    // A file of many rules: the window goes on answering while it is read, then shows them all.
    QByteArray lines;
    for (int i = 0; i < 200; ++i) lines += "find" + QByteArray::number(i) + "\treplace\n";
    panels.enqueueOpen({true, {dir.write(QStringLiteral("many.tsv"), lines)}, -1});
    batch->loadRules();
    EXPECT_TRUE(batch->isReadingRules());
    EXPECT_EQ(batch->rules(), before) << "nothing read on the main thread";
    settleRules();
    EXPECT_EQ(batch->rules().size(), 200);
    EXPECT_EQ(batch->status(), QStringLiteral("200件のルールを読み込みました。"));

    // Two reads in a row: the later one wins, whatever order they finish in.
    panels.enqueueOpen({true, {dir.write(QStringLiteral("one.tsv"), "a\tb\n")}, -1});
    panels.enqueueOpen({true, {dir.write(QStringLiteral("two.tsv"), "c\td\ne\tf\n")}, -1});
    batch->loadRules();
    batch->loadRules();
    settleRules();
    QTest::qWait(20);
    ASSERT_EQ(batch->rules().size(), 2);
    EXPECT_EQ(batch->rules()[0].find, QStringLiteral("c"));
}

TEST_F(BatchWindowTest, TwentyThousandRulesLoadScrollAndEditWithoutAStandOfTheWindow)
{
    QByteArray lines;
    for (int i = 0; i < 20'000; ++i) lines += "検索" + QByteArray::number(i) + "\t置換" + QByteArray::number(i) + "\n";
    const QString path = dir.write(QStringLiteral("many.tsv"), lines);
    open(QStringLiteral("x"));
    batch->resize(820, 500);

    // Loads the file, scrolls through it, adds a rule at its end and moves it: the stands of the
    // main thread meanwhile.
    const auto walk = [&] {
        QStringList stands;
        std::mutex logged;
        // A stand counts by the main thread's own work in it: on a loaded machine a turn of the loop
        // also waits for a processor, which no code of the window can shorten.
        auto watchdog = std::make_unique<MainThreadWatchdog>(100, [&](const QByteArray& message) {
            static const QRegularExpression working("turned again after \\d+ ms, (\\d+) ms of it working");
            const QRegularExpressionMatch found = working.match(QString::fromUtf8(message));
            std::lock_guard lock(logged);
            if (found.hasMatch() && found.captured(1).toInt() >= 100) stands.append(QString::fromUtf8(message));
        });
        panels.enqueueOpen({true, {path}, -1});
        batch->loadRules();
        settleRules();
        EXPECT_EQ(batch->rules().size(), 20'000);
        EXPECT_EQ(batch->status(), QStringLiteral("20000件のルールを読み込みました。"));
        QScrollBar* bar = batch->table()->verticalScrollBar();
        for (int step = 0; step <= 10; ++step) {
            bar->setValue(bar->maximum() * step / 10);
            QCoreApplication::processEvents();  // the rows come on screen and are drawn
            EXPECT_NEAR(batch->table()->rowAt(0), 19'990 * step / 10, 30);
        }
        // The last row edits as the first did, read out with its own number.
        batch->table()->selectRow(19'999);
        batch->addRule();
        EXPECT_EQ(batch->rules().size(), 20'001);
        if (QLineEdit* field = cell(20'000, 1)) {
            EXPECT_EQ(field->accessibleName(), QStringLiteral("ルール20001の検索文字列"));
        } else {
            ADD_FAILURE() << "no field in the added row";
        }
        typeInto(20'000, 1, QStringLiteral("末尾"));
        batch->moveRuleUp();
        EXPECT_EQ(batch->rules().value(19'999).find, QStringLiteral("末尾"));
        EXPECT_EQ(batch->rules().value(20'000).find, QStringLiteral("検索19999"));
        QCoreApplication::processEvents();
        watchdog.reset();
        return stands;
    };
    // A stand on a machine busy with other work is measured once more, as the self-tests do.
    QStringList stands = walk();
    if (!stands.isEmpty()) stands = walk();
    EXPECT_TRUE(stands.isEmpty()) << stands.join(QString()).toStdString();

    // Only the rows on screen have anything made for them.
    EXPECT_LT(batch->table()->findChildren<QWidget*>().size(), 40);
}

// A limit belongs to an expression that backtracks without end, not to a long list of honest rules:
// with the limit made tiny, 20,000 plain rules still apply to 2.6 MB, with progress and キャンセル,
// while one runaway expression among them is stopped with the limit's message. A stale run changes
// nothing.
TEST_F(BatchWindowTest, EachExpressionHasItsLimitAndALongListNone)
{
    QString body;
    int evenLines = 0;
    for (int i = 0; body.size() < 2'600'000; ++i) {
        body += QStringLiteral("line %1 apple plum w%2 pear\n").arg(i).arg(i % 40'000);
        evenLines += i % 2 == 0;
    }
    body += QString(28, u'a') + QStringLiteral("b\n");
    open(body);
    const auto setRules = [&](QList<BatchReplaceRule> rules) { batch->ruleModel()->replaceAll(rules); };
    const auto plain = [](const QString& find, const QString& replacement) {
        BatchReplaceRule rule = BatchReplaceWindowController::freshRule();
        rule.find = find;
        rule.replacement = replacement;
        return rule;
    };
    QList<BatchReplaceRule> many;
    for (int i = 0; i < 20'000; ++i) many.append(plain(QStringLiteral("w%1 ").arg(i * 2), QStringLiteral("W%1 ").arg(i)));
    const auto waitDone = [&] { EXPECT_TRUE(QTest::qWaitFor([&] { return !batch->isRunning(); }, 280'000)); };
    const auto sheetShowsProgress = [&] {
        return QTest::qWaitFor([&] {
            ProgressSheet* sheet = batch->progressSheet();
            return sheet && sheet->isVisible() && sheet->message().endsWith(QStringLiteral("/20000）"));
        }, 280'000);
    };

    // The runaway expression, between benign rules: its own limit, its own message.
    batch->setExpressionLimit(200);
    BatchReplaceRule runaway = plain(QStringLiteral("(a+)+$"), QStringLiteral("x"));
    runaway.options.mode = SearchMode::regularExpression;
    setRules({plain(QStringLiteral("apple"), QStringLiteral("林檎")), runaway, plain(QStringLiteral("pear"), QStringLiteral("梨"))});
    apply();
    EXPECT_EQ(batch->status(), QStringLiteral("検索が制限時間（1秒）を超えたため中止しました。"));
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(undo().canUndo());

    // No limit trips on a list that takes long: plain rules cannot backtrack.
    batch->setExpressionLimit(1);
    setRules(many);
    batch->applyRules();
    EXPECT_TRUE(sheetShowsProgress()) << "a long run shows how far it came";
    waitDone();
    EXPECT_EQ(batch->status(), QStringLiteral("%1件を20000個のルールで置換しました。").arg(evenLines));
    EXPECT_FALSE(batch->progressSheet());
    EXPECT_TRUE(window->textView()->string().startsWith(QStringLiteral("line 0 apple plum W0 pear\nline 1 apple plum w1 pear\n")));
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("複数置換"));
    undo().undo();
    EXPECT_EQ(window->textView()->string(), body) << "one undo step";
    EXPECT_FALSE(undo().canUndo());

    // キャンセル on the sheet: the run ends and the text stays.
    batch->applyRules();
    ASSERT_TRUE(sheetShowsProgress());
    QTest::mouseClick(batch->progressSheet()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(batch->isRunning());
    EXPECT_FALSE(batch->progressSheet());
    EXPECT_EQ(batch->status(), BatchReplaceWindowController::cancelledMessage);
    QTest::qWait(50);  // the job's completion, if it came, says nothing more
    EXPECT_EQ(batch->status(), BatchReplaceWindowController::cancelledMessage);
    EXPECT_EQ(window->textView()->string(), body);
    EXPECT_FALSE(undo().canUndo());

    // An edit while the rules run drops their result; the edit alone stays.
    setRules({plain(QStringLiteral("apple"), QStringLiteral("林檎"))});
    window->textView()->setSelectedRange({0, 0});
    batch->applyRules();
    window->textView()->insertText(QStringLiteral("x"));  // before the run's completion can reach the loop
    waitDone();
    EXPECT_EQ(batch->status(), BatchReplaceWindowController::staleMessage);
    EXPECT_EQ(window->textView()->string(), QStringLiteral("x") + body);
}
