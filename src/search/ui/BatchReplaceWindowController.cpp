/*
 * Edits an ordered list of replace rules in a table, reads and writes them as rule files, and
 * applies them to the editor's document. The rules live in rules_, which the table model changes
 * in place, so the code reads rules_ right after each model call; a cell being edited is committed
 * before the list is changed, saved or applied. Applying takes a snapshot of the text and the
 * document revision, runs the engine on queue_, and then returns to the main queue. There, the
 * token and the weak alive_ pointer drop results that are stale, cancelled or late, and the edits
 * go into the document in one replace. Rule files are read on a separate, lazily made queue, and a
 * ticket makes sure only the latest read is delivered.
 */
#include "search/ui/BatchReplaceWindowController.h"

#include "document/CodecError.h"
#include "document/KoriDocument.h"
#include "editor/EditorTextView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JsonDecodingError.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PlatformError.h"
#include "platform/text/TextChanges.h"
#include "platform/text/TextEditing.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/AccessKeys.h"
#include "platform/ui/FilePanels.h"
#include "platform/ui/ProgressSheet.h"
#include "platform/ui/ToolWindow.h"
#include "platform/ui/WindowAccessKeys.h"
#include "platform/ui/WindowFrameAutosave.h"
#include "search/batch/BatchReplaceEngine.h"
#include "search/batch/BatchReplaceError.h"
#include "search/batch/BatchReplaceLibrary.h"
#include "search/engine/SearchDeadline.h"
#include "search/engine/SearchEngineError.h"
#include "search/ui/BatchRuleTableModel.h"
#include "search/ui/BatchRuleTableView.h"
#include "search/ui/SearchStatusText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korimado {

namespace {

// What a rule-file function threw, as the user reads it.
template <typename Fn>
std::optional<QString> attempt(Fn&& fn)
{
    // Returns nullopt when fn succeeds; each known error type gives its own description, and any
    // other std::exception gives its what() text.
    try {
        fn();
        return std::nullopt;
    } catch (const BatchReplaceError& e) {
        return e.errorDescription();
    } catch (const BatchReplaceLibraryError& e) {
        return e.errorDescription();
    } catch (const JsonDecodingError& e) {
        return e.errorDescription();
    } catch (const PlatformError& e) {
        return e.errorDescription();
    } catch (const SearchEngineError& e) {
        return e.errorDescription();
    } catch (const CodecError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// The open panel lists all of these behind one combined filter, while the save panel offers no
// plain-text filter.
const QString cotFilter = QStringLiteral("置換定義 (*.cotrpl)");
const QString tsvFilter = QStringLiteral("タブ区切りテキスト (*.tsv *.tab)");
const QString textFilter = QStringLiteral("テキスト (*.txt)");
const QString jsonFilter = QStringLiteral("JSON (*.json)");

}  // namespace

// Each new rule gets its own UUID, starts enabled with the standard options, and fills the list
// wherever it would otherwise be empty.
BatchReplaceRule BatchReplaceWindowController::freshRule()
{
    BatchReplaceRule rule;
    rule.id = QUuid::createUuid();
    rule.enabled = true;
    rule.options = BatchReplaceRule::standardRuleOptions();
    return rule;
}

// The window starts with one fresh rule so the table is never empty; the file queue is made only
// on the first read.
BatchReplaceWindowController::BatchReplaceWindowController(EditorTextView* editor, KoriDocument* document)
    : QWidget(nullptr, Qt::Tool), editor_(editor), model_(document),
      queue_(std::make_unique<DispatchQueue>(DispatchQueue::applicationLabel(QStringLiteral(".batch-replace"))))
{
    // A member rather than a direct call; fail sounds it only when it is set.
    beep = [] { QApplication::beep(); };
    rules_.append(freshRule());
    resize(820, 500);
    configure();
}

// Cancelling stops a running apply; its queued main-thread block also checks alive_, which goes
// away with the controller.
BatchReplaceWindowController::~BatchReplaceWindowController()
{
    if (token_) token_->cancel();
    // A cell being edited stores its text as its field goes: while the rules are still here.
    delete table_;
    table_ = nullptr;
}

void BatchReplaceWindowController::configure()
{
    setWindowTitle(QStringLiteral("複数置換"));
    setMinimumSize(680, 380);
    WindowFrameAutosave::setFrameAutosaveName(this, QStringLiteral("Korimado.batchReplace"));
    ToolWindow::closeOnEscape(this);

    // The model is built over rules_ itself, so removeRule and loadRules can read rules_.size()
    // right after a model call.
    ruleModel_ = new BatchRuleTableModel(rules_, this);
    table_ = new BatchRuleTableView(this);
    table_->setModel(ruleModel_);
    // One width for each of the six columns, in column order.
    const int widths[] = {48, 180, 180, 105, 68, 170};
    for (int c = 0; c < 6; ++c) table_->setColumnWidth(c, widths[c]);
    table_->setAccessibleName(QStringLiteral("複数置換ルール"));
    table_->setMinimumHeight(260);

    savedRulePicker_ = new QComboBox(this);
    savedRulePicker_->setAccessibleName(QStringLiteral("保存済みの複数置換ルール"));
    savedRulePicker_->setMinimumWidth(280);
    // activated fires only on the user's choice, so the setCurrentIndex(0) in
    // refreshSavedRuleLibrary loads nothing.
    connect(savedRulePicker_, &QComboBox::activated, this, [this](int index) { selectSavedRule(index); });
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(8);
    pickerRow->addWidget(new QLabel(QStringLiteral("保存済みルール:"), this));
    pickerRow->addWidget(savedRulePicker_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Buttons are not auto-default, so Return reaches only the apply button, which is made the
    // default below.
    auto add = [this, buttons](const QString& title, void (BatchReplaceWindowController::*action)()) {
        auto* b = new QPushButton(title, this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
        buttons->addWidget(b);
        return b;
    };
    add(QStringLiteral("追加"), &BatchReplaceWindowController::addRule);
    add(QStringLiteral("削除"), &BatchReplaceWindowController::removeRule);
    add(QStringLiteral("上へ"), &BatchReplaceWindowController::moveRuleUp);
    add(QStringLiteral("下へ"), &BatchReplaceWindowController::moveRuleDown);
    buttons->addStretch(1);
    add(QStringLiteral("読込…"), &BatchReplaceWindowController::loadRules);
    add(QStringLiteral("保存…"), &BatchReplaceWindowController::saveRules);
    QPushButton* apply = add(QStringLiteral("文書へ適用"), &BatchReplaceWindowController::applyRules);
    apply->setDefault(true);

    // The status is drawn in the disabled text colour; a minimum width of 1 lets the layout shrink
    // it below long messages.
    status_ = new QLabel(QStringLiteral("ルールは上から順に適用されます。"), this);
    QPalette palette = status_->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    status_->setPalette(palette);
    status_->setMinimumWidth(1);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);
    stack->addLayout(pickerRow);
    stack->addWidget(table_, 1);
    stack->addLayout(buttons);
    stack->addWidget(status_);
    // The titles must match the button texts; button() strips the access key before comparing.
    giveAccessKeys(this, {{QStringLiteral("保存済みルール:"), u'R'}, {QStringLiteral("追加"), u'A'}, {QStringLiteral("削除"), u'D'},
                          {QStringLiteral("上へ"), u'U'}, {QStringLiteral("下へ"), u'N'}, {QStringLiteral("読込…"), u'O'},
                          {QStringLiteral("保存…"), u'S'}, {QStringLiteral("文書へ適用"), u'P'}});

    selectRow(0);
}

QString BatchReplaceWindowController::status() const
{
    return status_->text();
}

void BatchReplaceWindowController::setStatus(const QString& text)
{
    status_->setText(text);
}

void BatchReplaceWindowController::fail(const QString& description)
{
    setStatus(description);
    if (beep) beep();
}

// Finds a button by its title without the access-key mark, or returns null.
QPushButton* BatchReplaceWindowController::button(const QString& title) const
{
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (withoutAccessKey(b->text()) == title) return b;
    }
    return nullptr;
}

// The library is listed again on every showing, so files added since the last time appear.
void BatchReplaceWindowController::showWindow(QWidget* owner)
{
    refreshSavedRuleLibrary();
    ToolWindow::present(this, owner, ToolWindow::Lifetime::withOwner);
}

// Dropping the token means a result arriving later ends the sheet no longer and only reports the
// run as stale.
void BatchReplaceWindowController::closeEvent(QCloseEvent* event)
{
    if (token_) token_->cancel();
    token_.reset();
    endProgress();
    QWidget::closeEvent(event);
}

// MARK: - The table

void BatchReplaceWindowController::endCellEditing()
{
    table_->commitEditing();
}

// Gives the first selected row, or -1 when nothing is selected.
int BatchReplaceWindowController::selectedRow() const
{
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Any row out of range, -1 included, clears the selection instead.
void BatchReplaceWindowController::selectRow(int row)
{
    if (row < 0 || row >= ruleModel_->rowCount()) {
        table_->clearSelection();
        return;
    }
    table_->selectRow(row);
    table_->scrollTo(ruleModel_->index(row, 0));
}

// Inserts just below the selection, clamped to the list size: with 3 rules and row 2 selected the
// new rule goes in at 3, and with nothing selected, -1 + 1 puts it at 0.
void BatchReplaceWindowController::addRule()
{
    endCellEditing();
    const int row = int(std::min<qsizetype>(std::max(selectedRow() + 1, 0), rules_.size()));
    ruleModel_->insertRule(row, freshRule());
    selectRow(row);
    table_->beginEditing(row, BatchRuleTableModel::find);
}

// Keeps at least one rule; the selection stays on the same row, or on the new last row: removing
// row 4 of 5 selects row 3.
void BatchReplaceWindowController::removeRule()
{
    const int row = selectedRow();
    if (row < 0 || row >= rules_.size()) return;
    ruleModel_->removeRule(row);
    if (rules_.isEmpty()) ruleModel_->insertRule(0, freshRule());
    selectRow(int(std::min<qsizetype>(row, rules_.size() - 1)));
}

// A move past either end, or with no selection, does nothing: the first row moved by -1 gives
// target -1.
void BatchReplaceWindowController::moveSelected(int delta)
{
    endCellEditing();
    const int row = selectedRow();
    const int target = row + delta;
    if (row < 0 || row >= rules_.size() || target < 0 || target >= rules_.size()) return;
    ruleModel_->swapRules(row, target);
    selectRow(target);
}

// MARK: - Applying

void BatchReplaceWindowController::applyRules()
{
    endCellEditing();
    if (!editor_ || !model_) return;
    // Shared chunks here; the one string is made on the queue.
    const TextSnapshot text = model_->storage().snapshot();
    // Compared when the result arrives, since the edit ranges fit only the text as it was here.
    const std::uint64_t revision = model_->revision();
    BatchReplaceDocument document;
    // A copy, so rules edited during the run do not change it.
    document.rules = rules_;
    const LineEnding lineEnding = model_->format().lineEnding;
    // A new apply cancels the one before; that run's block then no longer matches token_ and
    // leaves this sheet alone.
    if (token_) token_->cancel();
    endProgress();
    SearchCancellationTokenPtr token = SearchCancellationToken::make();
    token_ = token;
    setStatus(computingMessage);
    progress_ = new ProgressSheet(this, computingMessage);
    // A cancel from an older sheet is ignored. cancelledByUser_ tells the run's result block that
    // the status already says cancelled.
    progress_->onCancel = [this, token] {
        if (token_ != token) return;
        token->cancel();
        token_.reset();
        cancelledByUser_ = token;
        endProgress();
        setStatus(cancelledMessage);
    };
    // A short run is done before the sheet would show.
    progress_->showAfter(200);
    std::weak_ptr<int> alive = alive_;
    BatchRunControl control;
    control.expressionLimitMilliseconds = expressionLimitMilliseconds_;
    // At most a hundred messages to the main thread, however many rules.
    control.progress = [this, alive, token, shown = std::make_shared<qsizetype>(-1)](qsizetype done, qsizetype enabled) {
        const qsizetype percent = done * 100 / std::max<qsizetype>(enabled, 1);
        if (percent == *shown) return;
        *shown = percent;
        MainQueue::async([this, alive, token, done, enabled] {
            if (alive.expired() || token_ != token || !progress_) return;
            progress_->setMessage(computingMessage + QStringLiteral("（%1/%2）").arg(done).arg(enabled));
        });
    };
    // Everything is captured by value; the one string is built from the snapshot only here, off
    // the main thread.
    queue_->async([this, alive, token, text, revision, document, lineEnding, control] {
        std::optional<BatchReplaceResult> result;
        bool timedOut = false;
        // The timeout is rethrown so attempt reports its description, while timedOut keeps it from
        // being taken as a plain cancel below.
        std::optional<QString> error = attempt([&] {
            try {
                result = BatchReplaceEngine::apply(document, text.string(), lineEnding, token, control);
            } catch (const BatchExpressionTimedOut&) {
                timedOut = true;
                throw;
            }
        });
        MainQueue::async([this, alive, token, timedOut, revision, result = std::move(result), error] {
            if (alive.expired()) return;
            // A user cancel already set the status and ended the sheet, so nothing more is said.
            if (cancelledByUser_ == token) {
                cancelledByUser_.reset();  // the status already says so
                return;
            }
            // Only the current run ends the sheet; an older run's block leaves a newer sheet up.
            if (token_ == token) {
                token_.reset();
                endProgress();
            }
            // A cancelled run, a closed editor or document, or a revision changed since the
            // snapshot all end here without editing.
            if ((token->isCancelled() && !timedOut) || !model_ || !editor_ || model_->revision() != revision) {
                setStatus(staleMessage);
                return;
            }
            if (error) return fail(*error);
            qsizetype total = 0;
            for (const BatchRuleResult& r : result->ruleResults) total += r.replacements;
            // No replacements at all reads as no match; replacements that produced no edits, as
            // when text is replaced by itself, are reported as matched but unchanged.
            if (result->ruleResults.isEmpty() || total < 1) return setStatus(SearchStatusText::noMatch);
            if (result->edits.isEmpty()) {
                return setStatus(SearchStatusText::matchedUnchanged(QString::number(total)));
            }
            if (!editor_->isEditable()) return setStatus(KoriDocument::notEditableMessage);
            // ranges and strings feed the replace; pieces carry each edit's location, old length
            // and new length so the caret can be mapped.
            QVector<TextRange> ranges;
            QStringList strings;
            std::vector<TextChange> pieces;
            for (const SearchReplacement& edit : result->edits) {
                ranges.append(edit.originalRange);
                strings.append(edit.replacement);
                pieces.push_back({edit.originalRange.location, edit.originalRange.length, edit.replacement.size()});
            }
            // The caret follows the text as every other position does.
            const qsizetype caret = TextChanges(std::move(pieces)).mapPosition(editor_->selectedRange().location);
            // All edits go in as one replace under one undo name, with the mapped caret passed as
            // an empty range.
            const TextEditing::Outcome outcome =
                TextEditing::replace(model_->storage(), ranges, strings, QStringLiteral("複数置換"),
                                     QVector<TextRange>{TextRange(caret, 0)}, editor_->editInitiator());
            // A change the view did not approve leaves the text as it was: say so, never "done".
            if (outcome == TextEditing::Outcome::notEditable) return setStatus(KoriDocument::notEditableMessage);
            if (outcome != TextEditing::Outcome::replaced) {
                return setStatus(SearchStatusText::refused);
            }
            if (editor_) editor_->scrollRangeToVisible(editor_->selectedRange());
            setStatus(QString::number(total) + QStringLiteral("件を") + QString::number(result->ruleResults.size())
                      + QStringLiteral("個のルールで置換しました。"));
        });
    });
}

ProgressSheet* BatchReplaceWindowController::progressSheet() const
{
    return progress_;
}

// Can be called with no sheet; the pointer is forgotten so later calls and checks see none.
void BatchReplaceWindowController::endProgress()
{
    if (progress_) progress_->finish();
    progress_ = nullptr;
}

// MARK: - Rule files and the library

void BatchReplaceWindowController::replaceRules(const QList<BatchReplaceRule>& rules)
{
    // A cell still being edited belongs to the rules going: its edit lands there, and its field
    // is closed before the rules coming arrive.
    endCellEditing();
    // An empty list from a file still leaves one fresh rule in the table.
    ruleModel_->replaceAll(rules.isEmpty() ? QList<BatchReplaceRule>{freshRule()} : rules);
}

// Item 0 is always a placeholder with no data; each of the three failure cases disables the picker
// and shows why.
void BatchReplaceWindowController::refreshSavedRuleLibrary()
{
    savedRulePicker_->clear();
    const std::optional<QString> directory = BatchReplaceLibrary::directory();
    if (!directory) {
        savedRulePicker_->addItem(QStringLiteral("保存済みルールを取得できません"));
        savedRulePicker_->setEnabled(false);
        return;
    }
    const BatchReplaceLibrary::Listing listing = BatchReplaceLibrary::list(*directory);
    if (listing.state == BatchReplaceLibrary::Listing::State::unreadable) {
        savedRulePicker_->addItem(QStringLiteral("保存済みルールを読み込めません"));
        savedRulePicker_->setEnabled(false);
        setStatus(listing.errorDescription);
        return;
    }
    if (listing.paths.isEmpty()) {
        savedRulePicker_->addItem(QStringLiteral("保存済みルールはありません"));
        savedRulePicker_->setEnabled(false);
        return;
    }
    savedRulePicker_->addItem(QStringLiteral("保存済みルールを選択…"));
    for (const QString& path : listing.paths) {
        // The path is kept both as the item's data, which selectSavedRule reads, and as its
        // tooltip.
        savedRulePicker_->addItem(BatchReplaceEngine::nameForFile(path), path);
        savedRulePicker_->setItemData(savedRulePicker_->count() - 1, path, Qt::ToolTipRole);
    }
    savedRulePicker_->setCurrentIndex(0);
    savedRulePicker_->setEnabled(true);
}

void BatchReplaceWindowController::readRuleFile(
    const QString& path, bool validate, std::function<void(BatchReplaceDocument&, const std::optional<QString>&)> done)
{
    if (!fileQueue_)
        fileQueue_ = std::make_unique<DispatchQueue>(DispatchQueue::applicationLabel(QStringLiteral(".batch-replace.files")));
    // Each read takes a new ticket; a result whose ticket is no longer the latest is dropped, so
    // only the last read calls done and clears readingRules_.
    const quint64 ticket = ++ruleReads_;
    readingRules_ = true;
    std::weak_ptr<int> alive = alive_;
    fileQueue_->async([this, alive, ticket, path, validate, done = std::move(done)] {
        // Shared so the same document reaches the main-thread block; done gets it even when error
        // is set.
        auto document = std::make_shared<BatchReplaceDocument>();
        const std::optional<QString> error = attempt([&] {
            *document = BatchReplaceEngine::load(path);
            // Only library files are validated; a file picked through the open panel is loaded as
            // it is.
            if (validate) BatchReplaceLibrary::validate(*document);
        });
        MainQueue::async([this, alive, ticket, document, error, done] {
            if (alive.expired() || ticket != ruleReads_) return;
            readingRules_ = false;
            done(*document, error);
        });
    });
}

void BatchReplaceWindowController::selectSavedRule(int index)
{
    // The placeholder item carries no path, so choosing it does nothing.
    const QString path = savedRulePicker_->itemData(index).toString();
    if (path.isEmpty()) return;
    readRuleFile(path, true, [this, path](BatchReplaceDocument& document, const std::optional<QString>& error) {
        if (error) {
            // After a failed read the picker goes back to its placeholder, so the same entry can
            // be chosen again.
            savedRulePicker_->setCurrentIndex(0);
            return fail(*error);
        }
        replaceRules(document.rules);
        selectRow(0);
        setStatus(QStringLiteral("保存済みルール「") + BatchReplaceEngine::nameForFile(path)
                  + QStringLiteral("」を読み込みました。文書にはまだ適用していません。"));
    });
}

void BatchReplaceWindowController::loadRules()
{
    FilePanels* panels = FilePanels::shared();
    if (!panels) return;
    OpenPanelOptions options;
    options.parent = window();
    options.message = QStringLiteral("複数置換ルールを読み込む");
    options.nameFilters = {QStringLiteral("複数置換ルール (*.cotrpl *.tsv *.tab *.txt *.json)"), cotFilter, tsvFilter,
                           textFilter, jsonFilter};
    const OpenPanelResult chosen = panels->runOpenPanel(options);
    if (!chosen.confirmed || chosen.paths.isEmpty()) return;
    readRuleFile(chosen.paths.first(), false, [this](BatchReplaceDocument& document, const std::optional<QString>& error) {
        if (error) return fail(*error);
        const int selected = selectedRow();
        replaceRules(document.rules);
        // The selected row is kept, clamped to the new list: row 5 with 3 rules loaded selects row
        // 2, and no selection (-1) stays none.
        selectRow(std::min(selected, int(rules_.size()) - 1));
        setStatus(QString::number(rules_.size()) + QStringLiteral("件のルールを読み込みました。"));
    });
}

void BatchReplaceWindowController::saveRules()
{
    // Commits a cell still being edited so its text is saved.
    endCellEditing();
    FilePanels* panels = FilePanels::shared();
    if (!panels) return;
    SavePanelOptions options;
    options.parent = window();
    options.message = QStringLiteral("複数置換ルールを保存");
    options.nameFieldValue = QStringLiteral("複数置換.cotrpl");
    options.nameFilters = {cotFilter, tsvFilter, jsonFilter};
    const SavePanelResult chosen = panels->runSavePanel(options);
    if (!chosen.confirmed || chosen.path.isEmpty()) return;
    BatchReplaceDocument document;
    // The document takes its name from the chosen file.
    document.name = BatchReplaceEngine::nameForFile(chosen.path);
    document.rules = rules_;
    // Saving runs on the main thread, unlike reading; a failure beeps and shows its description.
    const std::optional<QString> error = attempt([&] { BatchReplaceEngine::save(document, chosen.path); });
    if (error) return fail(*error);
    QString label;
    // The label names the format chosen from the file name for the status message.
    switch (BatchReplaceEngine::fileFormat(chosen.path)) {
    case BatchReplaceFileFormat::cotReplacement: label = QStringLiteral(".cotrpl置換定義"); break;
    case BatchReplaceFileFormat::tsv: label = QStringLiteral("TSV"); break;
    case BatchReplaceFileFormat::json: label = QStringLiteral("Korimado JSON"); break;
    }
    setStatus(QString::number(rules_.size()) + QStringLiteral("件のルールを") + label + QStringLiteral("で保存しました。"));
}

}  // namespace korimado
