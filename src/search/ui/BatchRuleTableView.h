#pragma once

#include <QTableView>

namespace korimado {

// The rule table: rows drawn from the model as they come on screen, a cell's control made when it
// is edited. Its cell editing can be ended from outside, storing what was typed.
class BatchRuleTableView : public QTableView {
    Q_OBJECT

public:
    explicit BatchRuleTableView(QWidget* parent = nullptr);

    // Stores the text of the cell being edited and closes its editor.
    void commitEditing();
    // The control of the cell being edited, or none.
    QWidget* editorAt(int row, int column) const;
    // Starts editing a cell, scrolled into view, its text selected.
    QWidget* beginEditing(int row, int column);
};

}  // namespace korimado
