/*
 * Presents a list of rules held by reference as a flat six-column table, one rule per row. data
 * and setData map each column to one field of a rule. The two check columns use CheckStateRole,
 * the mode uses EditRole 0/1 or a display title, and the text columns use the display and edit
 * roles. insertRule, removeRule, swapRules and replaceAll wrap each change to the list in Qt's
 * model notifications. They then re-signal rows whose row number, and so whose accessible label,
 * has shifted. The referenced list must outlive the model.
 */
#include "search/ui/BatchRuleTableModel.h"

#include <QFont>
#include <QFontDatabase>

namespace korimado {

BatchRuleTableModel::BatchRuleTableModel(QList<BatchReplaceRule>& rules, QObject* parent)
    : QAbstractTableModel(parent), rules_(rules)
{
}

QString BatchRuleTableModel::columnIdentifier(int column)
{
    static const char* const ids[] = {"enabled", "find", "replace", "mode", "ignoreCase", "description"};
    // Columns outside 0 to 5 give an empty string.
    return column >= 0 && column < columnCount_ ? QString::fromLatin1(ids[column]) : QString();
}

QString BatchRuleTableModel::accessibleLabel(int row, int column)
{
    // Rows count from zero and labels from one, so row 0 is read out as "ルール1".
    const QString rule = QStringLiteral("ルール") + QString::number(row + 1);
    switch (column) {
    case enabled: return rule + QStringLiteral("を有効にする");
    case ignoreCase: return rule + QStringLiteral("で大文字と小文字を無視する");
    // The mode column gets no label from here.
    case mode: return QString();
    case find: return rule + QStringLiteral("の検索文字列");
    case replace: return rule + QStringLiteral("の置換文字列");
    default: return rule + QStringLiteral("の説明");
    }
}

int BatchRuleTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rules_.size());
}

int BatchRuleTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant BatchRuleTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rules_.size()) return {};
    const BatchReplaceRule& rule = rules_[index.row()];
    const int column = index.column();
    if (role == Qt::AccessibleTextRole) return accessibleLabel(index.row(), column);
    switch (column) {
    case enabled:
    case ignoreCase:
        if (role == Qt::CheckStateRole) {
            // The ignore-case box is the inverse of caseSensitive: a case-sensitive rule shows it
            // unchecked.
            const bool on = column == enabled ? rule.enabled : !rule.options.caseSensitive;
            return on ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    case mode:
        if (role == Qt::EditRole) return rule.options.mode == SearchMode::text ? 0 : 1;
        if (role == Qt::DisplayRole)
            return rule.options.mode == SearchMode::text ? QStringLiteral("テキスト") : QStringLiteral("正規表現");
        return {};
    default:
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            if (column == find) return rule.find;
            if (column == replace) return rule.replacement;
            // A rule with no note shows an empty cell.
            return rule.description.value_or(QString());
        }
        if (role == Qt::FontRole) {
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPointSize(12);
            return font;
        }
        return {};
    }
}

bool BatchRuleTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rules_.size()) return false;
    BatchReplaceRule& rule = rules_[index.row()];
    const int column = index.column();
    if (column == enabled || column == ignoreCase) {
        if (role != Qt::CheckStateRole) return false;
        // Only Qt::Checked counts as on; Unchecked or PartiallyChecked turn the field off.
        const bool on = value.toInt() == Qt::Checked;
        if (column == ignoreCase) rule.options.caseSensitive = !on;
        else rule.enabled = on;
    } else if (column == mode) {
        if (role != Qt::EditRole) return false;
        // 0 gives text mode, and any other integer gives a regular expression.
        rule.options.mode = value.toInt() == 0 ? SearchMode::text : SearchMode::regularExpression;
    } else {
        if (role != Qt::EditRole) return false;
        // In the note column an empty string is stored as no description, so clearing a note
        // removes it.
        const QString text = value.toString();
        if (column == find) rule.find = text;
        else if (column == replace) rule.replacement = text;
        else rule.description = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    // Only the edited cell is reported, since no other row's display depends on it.
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags BatchRuleTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Check columns are checkable but not editable, so the delegate never opens an editor for
    // them.
    if (index.column() == enabled || index.column() == ignoreCase) return base | Qt::ItemIsUserCheckable;
    return base | Qt::ItemIsEditable;
}

QVariant BatchRuleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const titles[] = {"有効", "検索文字列", "置換文字列", "方式", "大小無視", "説明"};
    return section >= 0 && section < columnCount_ ? QString::fromUtf8(titles[section]) : QVariant();
}

void BatchRuleTableModel::insertRule(int row, const BatchReplaceRule& rule)
{
    // The new rule takes index row, and rules from there down move one place lower.
    beginInsertRows({}, row, row);
    rules_.insert(row, rule);
    endInsertRows();
    // The rows below are numbered anew.
    if (row + 1 < rules_.size()) Q_EMIT dataChanged(index(row + 1, 0), index(int(rules_.size()) - 1, columnCount_ - 1));
}

void BatchRuleTableModel::removeRule(int row)
{
    beginRemoveRows({}, row, row);
    rules_.removeAt(row);
    endRemoveRows();
    // The rows that moved up are refreshed. Removing row 1 of four leaves three, and rows 1 and 2
    // are re-signalled.
    if (row < rules_.size()) Q_EMIT dataChanged(index(row, 0), index(int(rules_.size()) - 1, columnCount_ - 1));
}

void BatchRuleTableModel::swapRules(int row, int other)
{
    rules_.swapItemsAt(row, other);
    // The signalled range runs from the smaller to the larger row and covers both swapped rows and
    // any rows between them.
    Q_EMIT dataChanged(index(std::min(row, other), 0), index(std::max(row, other), columnCount_ - 1));
}

void BatchRuleTableModel::replaceAll(const QList<BatchReplaceRule>& rules)
{
    // A reset replaces every row at once, and persistent indexes into the old rows stop being
    // valid.
    beginResetModel();
    rules_ = rules;
    endResetModel();
}

}  // namespace korimado
