#pragma once

#include <QStyledItemDelegate>

namespace korimado {

// The controls of a rule row, made only for the cell being edited: a text field (monospaced,
// 12 points) for the search text, the replacement and the note, and a pop-up of the two modes.
// The mode cell is drawn as its pop-up when it is not being edited; the check boxes are the view's.
class BatchRuleDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace korimado
