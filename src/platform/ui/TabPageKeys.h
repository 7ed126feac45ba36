#pragma once

#include <QObject>
#include <QPointer>

class QTabWidget;

namespace korimado {

// Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp turn the pages of a tabbed window while it is
// active, as in any tabbed dialog. A tool window otherwise hands them to the shortcuts of the
// window it serves (the document's tab keys).
class TabPageKeys : public QObject {
public:
    // Lives as long as tabs.
    static void install(QTabWidget* tabs);

    // -1 for the page before, +1 for the next, 0 for a key that turns no page.
    static int turnFor(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TabPageKeys(QTabWidget* tabs);

    QPointer<QTabWidget> tabs_;
};

}  // namespace korimado
