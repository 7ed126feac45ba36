#pragma once

#include "search/batch/BatchReplaceRule.h"

#include <QAbstractTableModel>
#include <QList>

namespace korimado {

// The multi-rule window's rules as table rows, one column per control of a row: "enabled",
// "find", "replace", "mode", "ignoreCase", "description". The list itself belongs to the window;
// every change to it goes through here so that the view hears of it. Only the rows on screen are
// ever drawn or edited, however long the list.
class BatchRuleTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { enabled, find, replace, mode, ignoreCase, description, columnCount_ };

    explicit BatchRuleTableModel(QList<BatchReplaceRule>& rules, QObject* parent = nullptr);

    static QString columnIdentifier(int column);
    // "ルール" n and the words after it: the name a row's control is read out by.
    static QString accessibleLabel(int row, int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void insertRule(int row, const BatchReplaceRule& rule);
    void removeRule(int row);
    void swapRules(int row, int other);
    void replaceAll(const QList<BatchReplaceRule>& rules);

private:
    QList<BatchReplaceRule>& rules_;
};

}  // namespace korimado
