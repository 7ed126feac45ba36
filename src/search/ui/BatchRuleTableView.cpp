#include "search/ui/BatchRuleTableView.h"

#include "search/ui/BatchRuleDelegate.h"

#include <QHeaderView>
#include <QLineEdit>

namespace korimado {

// A table view of rules that installs the rule delegate and fixes every row at one height. It
// allows a single selected row and starts editing on clicks, keys or a change of current cell.
// commitEditing, editorAt and beginEditing let the window end, find or open a cell's editor from
// outside.
BatchRuleTableView::BatchRuleTableView(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new BatchRuleDelegate(this));
    verticalHeader()->hide();
    // One height for every row: the view then places any of them without measuring the others.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row is 29 pixels tall.
    verticalHeader()->setDefaultSectionSize(29);
    horizontalHeader()->setStretchLastSection(true);
    setWordWrap(false);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A click in a cell edits it, as a field in a row would.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
}

void BatchRuleTableView::commitEditing()
{
    // This does nothing when no cell editor is open.
    if (state() != QAbstractItemView::EditingState) return;
    QWidget* editor = indexWidget(currentIndex());
    if (!editor) return;
    // The text is stored through the delegate's setModelData before the editor is closed; closing
    // first would lose it.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QWidget* BatchRuleTableView::editorAt(int row, int column) const
{
    return model() ? indexWidget(model()->index(row, column)) : nullptr;
}

QWidget* BatchRuleTableView::beginEditing(int row, int column)
{
    if (!model()) return nullptr;
    const QModelIndex index = model()->index(row, column);
    if (!index.isValid()) return nullptr;
    scrollTo(index);
    setCurrentIndex(index);
    // An editor already open on this cell is reused. For the check-box columns the delegate makes
    // no editor, so the method returns null.
    if (state() != QAbstractItemView::EditingState || indexWidget(index) == nullptr) edit(index);
    QWidget* editor = indexWidget(index);
    if (auto* field = qobject_cast<QLineEdit*>(editor)) {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    }
    return editor;
}

}  // namespace korimado
