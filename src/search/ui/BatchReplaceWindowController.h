#pragma once

#include "search/batch/BatchReplaceDocument.h"
#include "search/batch/BatchReplaceRule.h"
#include "search/engine/SearchCancellationToken.h"
#include "search/engine/SearchDeadline.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace korimado {

class BatchRuleTableModel;
class BatchRuleTableView;
class DispatchQueue;
class EditorTextView;
class KoriDocument;
class ProgressSheet;

// The multi-rule replace window of one editor: an ordered list of rules, applied top to bottom to
// the editor's document in one undo step, and read from and written to rule files. The rules live
// only here; closing the window hides it and keeps them.
class BatchReplaceWindowController : public QWidget {
    Q_OBJECT

public:
    BatchReplaceWindowController(EditorTextView* editor, KoriDocument* document);
    ~BatchReplaceWindowController() override;

    // Refreshes the saved-rule library, then shows the window.
    void showWindow(QWidget* owner = nullptr);

    const QList<BatchReplaceRule>& rules() const { return rules_; }
    BatchRuleTableView* table() const { return table_; }
    BatchRuleTableModel* ruleModel() const { return ruleModel_; }
    QComboBox* savedRulePicker() const { return savedRulePicker_; }
    QString status() const;
    bool isRunning() const { return token_ != nullptr; }
    // A rule file is being read on the queue.
    bool isReadingRules() const { return readingRules_; }
    QPushButton* button(const QString& title) const;
    // Sounds the system beep; tests count it.
    std::function<void()> beep;

    static BatchReplaceRule freshRule();

    void addRule();
    void removeRule();
    void moveRuleUp() { moveSelected(-1); }
    void moveRuleDown() { moveSelected(+1); }
    void applyRules();
    void loadRules();
    void saveRules();
    void selectSavedRule(int index);
    void refreshSavedRuleLibrary();

    static inline const QString staleMessage = QStringLiteral("本文が変わったため、古い置換結果を破棄しました。");
    static inline const QString computingMessage = QStringLiteral("複数置換を計算中…");
    static inline const QString cancelledMessage = QStringLiteral("複数置換をキャンセルしました。本文は変わりません。");

    // The sheet of the run in flight (shown once it has run a moment), or none.
    ProgressSheet* progressSheet() const;
    // How long one regular-expression rule may search; tests make it short.
    void setExpressionLimit(int milliseconds) { expressionLimitMilliseconds_ = milliseconds; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void configure();
    int selectedRow() const;
    void selectRow(int row);
    void moveSelected(int delta);
    // Stores what the cells show, as the end of a cell's editing would.
    void endCellEditing();
    void setStatus(const QString& text);
    void fail(const QString& description);
    void endProgress();
    void replaceRules(const QList<BatchReplaceRule>& rules);
    // Reads a rule file (checking it as a library entry when asked) on the file queue and hands
    // the result, or the error's text, to done on the main thread; a later read supersedes it.
    void readRuleFile(const QString& path, bool validate,
                      std::function<void(BatchReplaceDocument&, const std::optional<QString>& error)> done);

    QPointer<EditorTextView> editor_;
    QPointer<KoriDocument> model_;
    QList<BatchReplaceRule> rules_;
    QComboBox* savedRulePicker_ = nullptr;
    BatchRuleTableModel* ruleModel_ = nullptr;
    BatchRuleTableView* table_ = nullptr;
    QLabel* status_ = nullptr;
    std::unique_ptr<DispatchQueue> queue_;
    std::unique_ptr<DispatchQueue> fileQueue_;  // rule files, so that a long run does not hold them up
    quint64 ruleReads_ = 0;
    bool readingRules_ = false;
    SearchCancellationTokenPtr token_;
    SearchCancellationTokenPtr cancelledByUser_;  // its completion has nothing left to say
    QPointer<ProgressSheet> progress_;
    int expressionLimitMilliseconds_ = SearchDeadline::limitMilliseconds;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace korimado
