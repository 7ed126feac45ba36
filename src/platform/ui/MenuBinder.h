#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QPoint;
class QWidget;

namespace korimado {

class ActionDispatcher;
class MenuItem;
class MenuModel;

// Shows the one main menu in the menu bar of every attached window. The key and main windows
// follow every change to it; any other window catches up when it is used again (it becomes key,
// a key or a click reaches it), so that a change costs the same however many windows are open.
// Items are validated before a menu opens and again before their action is sent, for the window
// whose menu bar (or shortcut) was used. Key equivalents become window shortcuts.
class MenuBinder : public QObject {
    Q_OBJECT

public:
    explicit MenuBinder(ActionDispatcher& dispatcher, QObject* parent = nullptr);
    ~MenuBinder() override;

    static MenuBinder& shared();

    void setMainMenu(std::shared_ptr<MenuModel> menu);
    MenuModel* mainMenu() const { return mainMenu_.get(); }
    // The Window menu: while open it also lists the windows, the key one checked.
    void setWindowsMenu(std::shared_ptr<MenuModel> menu) { windowsMenu_ = std::move(menu); }
    MenuModel* windowsMenu() const { return windowsMenu_.get(); }
    // Kept for the program; the platform has no services to list in it.
    void setServicesMenu(std::shared_ptr<MenuModel> menu) { servicesMenu_ = std::move(menu); }
    MenuModel* servicesMenu() const { return servicesMenu_.get(); }

    // Gives the window a menu bar showing the main menu, until the window is destroyed.
    QMenuBar* attach(QWidget* window);
    void detach(QWidget* window);
    QMenuBar* menuBar(const QWidget* window);
    // Shows menu as a pop-up at globalPosition until it closes; its items act for window.
    void popUp(std::shared_ptr<MenuModel> menu, QWidget* window, const QPoint& globalPosition);

    // A key press offered to the main menu: the item whose key equivalent it is (an alternate key
    // only where no item holds it as its own) is validated and performed for the window, as its
    // shortcut would be. True when an item took the key.
    bool performKeyEquivalent(const QKeyEvent& event, QWidget* window);

    // What shows an item or a menu in a window's menu bar (for tests and self-tests). These and
    // menuBar() bring the window's menus up to date first.
    QAction* actionFor(const QWidget* window, const MenuItem* item);
    QMenu* menuFor(const QWidget* window, const MenuModel* menu);

    ActionDispatcher& dispatcher() const { return dispatcher_; }

    // How many times a menu was built or rebuilt in any window (for tests and benchmarks).
    quint64 builds() const { return builds_; }

    // While one lives (nested ones count as one), the keys of the menus are settled once, when it
    // ends, rather than over the whole menu tree after every menu that changes: for a caller that
    // replaces many menus at once. It holds the thread, so no key can come between.
    class Batch {
    public:
        explicit Batch(MenuBinder& binder);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        MenuBinder& binder_;
    };

protected:
    // Keys of items a window's menu bar has not armed yet (a submenu filled only when it opens)
    // reach their items here, where no shortcut took them and the focused widget does not want them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Bound;
    struct Binding;

    bool inUse(const QWidget* window) const;
    void followWindowsInUse();
    void setLive(Binding& binding, bool live);
    void catchUp(const QWidget* window);

    ActionDispatcher& dispatcher_;
    std::shared_ptr<MenuModel> mainMenu_;
    std::shared_ptr<MenuModel> windowsMenu_;
    std::shared_ptr<MenuModel> servicesMenu_;
    QHash<const QObject*, std::shared_ptr<Binding>> bindings_;
    bool askingFocus_ = false;
    int batchDepth_ = 0;
    QList<QPointer<Bound>> unsettled_;  // menu trees whose keys wait for the batch's end
    QList<QPointer<QWidget>> liveWindows_;  // those whose menus follow the model
    quint64 builds_ = 0;
};

}  // namespace korimado
