/*
 * Finds windows and controls for the self-tests. Each control finder walks the views that
 * SelfTestFrame::allViews returns under a root and returns the first one that casts to the wanted
 * Qt class and matches on text, placeholder or item, or nullptr when none does. The window list
 * takes WindowTracker's ordered windows first, then any other visible top-level widget, so
 * windowTitled prefers the tracker's order when two windows share a title. setRule writes straight
 * into the table's model, with no editor opened.
 */
#include "selftest/SelfTestLookup.h"

#include "platform/ui/AccessKeys.h"
#include "platform/ui/WindowTracker.h"
#include "selftest/SelfTestFrame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>

namespace korimado {

QList<QWidget*> SelfTestLookup::windows()
{
    QList<QWidget*> found;
    for (QWidget* window : WindowTracker::shared().orderedWindows())
        if (window && window->isVisible() && !found.contains(window)) found.append(window);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && !found.contains(window)) found.append(window);
    return found;
}

QWidget* SelfTestLookup::windowTitled(const QString& title)
{
    for (QWidget* window : windows())
        if (SelfTestLookup::title(window) == title) return window;
    return nullptr;
}

QString SelfTestLookup::title(const QWidget* window)
{
    QString shown = window ? window->windowTitle() : QString();
    // The "[*]" placeholder becomes "*" when the window is modified and disappears otherwise, so
    // "Drawing[*]" reads "Drawing*" or "Drawing". A null window gives an empty string.
    return shown.replace(QStringLiteral("[*]"), window && window->isWindowModified() ? QStringLiteral("*") : QString());
}

QAbstractButton* SelfTestLookup::buttonTitled(QWidget* root, const QString& title)
{
    for (QWidget* view : SelfTestFrame::allViews(root))
        if (auto* button = qobject_cast<QAbstractButton*>(view); button && withoutAccessKey(button->text()) == title) return button;
    return nullptr;
}

QLineEdit* SelfTestLookup::fieldWithPlaceholder(QWidget* root, const QString& placeholder)
{
    for (QWidget* view : SelfTestFrame::allViews(root))
        if (auto* field = qobject_cast<QLineEdit*>(view); field && field->placeholderText() == placeholder) return field;
    return nullptr;
}

QComboBox* SelfTestLookup::popUpWithItem(QWidget* root, const QString& item)
{
    for (QWidget* view : SelfTestFrame::allViews(root))
        if (auto* popUp = qobject_cast<QComboBox*>(view); popUp && popUp->findText(item) >= 0) return popUp;
    return nullptr;
}

QTableView* SelfTestLookup::firstTable(QWidget* root)
{
    for (QWidget* view : SelfTestFrame::allViews(root))
        if (auto* table = qobject_cast<QTableView*>(view)) return table;
    return nullptr;
}

void SelfTestLookup::setRule(QTableView* table, int row, int column, const QString& text)
{
    QAbstractItemModel* model = table ? table->model() : nullptr;
    // A null table or a table without a model is ignored.
    if (!model) return;
    // The result of setData is not checked.
    model->setData(model->index(row, column), text, Qt::EditRole);
}

}  // namespace korimado
