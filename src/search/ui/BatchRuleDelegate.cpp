/*
 * Supplies the rule table's cell editors. The mode column gets a combo box, the two check-box
 * columns get none, and every other column gets a frameless line edit, each tagged with its row.
 * Values move between editor and model through EditRole: the combo's index for the mode, plain
 * text for the rest. When a mode cell is not being edited, paint draws it as a combo box over the
 * item's usual background.
 */
#include "search/ui/BatchRuleDelegate.h"

#include "search/ui/BatchRuleTableModel.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

namespace korimado {

namespace {

// The order is the model's EditRole for the mode column: index 0 is text and index 1 is regular
// expression.
QStringList modeTitles()
{
    return {QStringLiteral("テキスト"), QStringLiteral("正規表現")};
}

}  // namespace

QWidget* BatchRuleDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int column = index.column();
    if (column == BatchRuleTableModel::mode) {
        auto* picker = new QComboBox(parent);
        picker->addItems(modeTitles());
        picker->setProperty("row", index.row());
        // A choice is stored at once, as the pop-up's action does.
        connect(picker, &QComboBox::activated, this, [this, picker] { Q_EMIT const_cast<BatchRuleDelegate*>(this)->commitData(picker); });
        return picker;
    }
    // A null editor leaves the check-box columns to the view, which toggles them through the
    // model's CheckStateRole.
    if (column == BatchRuleTableModel::enabled || column == BatchRuleTableModel::ignoreCase) return nullptr;
    auto* field = new QLineEdit(parent);
    // The object name comes from the column, so the find cell's field is named "find" and the
    // replacement cell's field is named "replace".
    field->setObjectName(BatchRuleTableModel::columnIdentifier(column));
    field->setProperty("row", index.row());
    field->setFont(index.data(Qt::FontRole).value<QFont>());
    field->setFrame(false);
    field->setAccessibleName(index.data(Qt::AccessibleTextRole).toString());
    return field;
}

void BatchRuleDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* picker = qobject_cast<QComboBox*>(editor)) {
        // The model answers 0 or 1 here, which selects the matching title from modeTitles.
        picker->setCurrentIndex(index.data(Qt::EditRole).toInt());
        return;
    }
    if (auto* field = qobject_cast<QLineEdit*>(editor)) {
        // The text being typed stays while the rows around it change.
        if (!field->isModified()) field->setText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void BatchRuleDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* picker = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, picker->currentIndex(), Qt::EditRole);
        return;
    }
    if (auto* field = qobject_cast<QLineEdit*>(editor)) {
        model->setData(index, field->text(), Qt::EditRole);
        // Clearing the flag lets the next setEditorData load the model's text into this field
        // again.
        field->setModified(false);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void BatchRuleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() != BatchRuleTableModel::mode) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The row's background and selection first, then the pop-up over it.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    // This falls back to the application style when the option carries no widget.
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    QStyleOptionComboBox box;
    box.initFrom(option.widget);
    // This is the same 2-pixel inset as updateEditorGeometry, so an opened editor covers exactly
    // the box drawn here.
    box.rect = option.rect.adjusted(2, 2, -2, -2);
    box.currentText = index.data(Qt::DisplayRole).toString();
    // Only the enabled state is passed to the box, so the row's selection shows in the background
    // and not on the box.
    box.state = option.state & QStyle::State_Enabled ? QStyle::State_Enabled : QStyle::State_None;
    style->drawComplexControl(QStyle::CC_ComboBox, &box, painter, option.widget);
    style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, option.widget);
}

void BatchRuleDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() == BatchRuleTableModel::mode) {
        editor->setGeometry(option.rect.adjusted(2, 2, -2, -2));
        return;
    }
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

}  // namespace korimado
