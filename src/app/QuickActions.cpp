/*
 * A tool panel that lists the enabled commands of the main menu as prefix-separator-title paths,
 * narrows them as the user types and runs the chosen one. show rebuilds items_ by walking the menu
 * and validating each item against the window the user works in. filter copies the matching
 * entries into filtered_ and rebuilds the list rows in that same order, so a row index is also an
 * index into filtered_. Arrow and page keys typed in the field move that row. Return, a
 * double-click or the button run the item through the menu dispatcher.
 */
#include "app/QuickActions.h"

#include "platform/ui/ActionDispatcher.h"
#include "platform/ui/MenuBinder.h"
#include "platform/ui/MenuModel.h"
#include "platform/ui/ToolWindow.h"
#include "platform/ui/WindowAccessKeys.h"
#include "platform/ui/WindowTracker.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korimado {

QuickActions::QuickActions() : panel_(std::make_unique<QWidget>(nullptr, Qt::Tool))
{
    QWidget* panel = panel_.get();
    panel->setWindowTitle(QStringLiteral("クイックアクション"));
    panel->resize(640, 390);
    // Kept from becoming main, so the tracker's main window stays the document window behind the
    // panel.
    WindowTracker::shared().setCanBecomeMain(panel, false);
    ToolWindow::closeOnEscape(panel);

    field_ = new QLineEdit(panel);
    field_->setPlaceholderText(QStringLiteral("実行する操作を検索"));
    field_->setAccessibleName(QStringLiteral("操作名の検索"));
    table_ = new QListWidget(panel);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setUniformItemSizes(true);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    run_ = new QPushButton(QStringLiteral("実行"), panel);
    run_->setDefault(true);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(12);
    layout->addWidget(field_);
    layout->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(run_);
    layout->addLayout(buttons);

    // All three are filtered so that Escape hides the panel from any of them. Only the field also
    // handles the navigation keys.
    field_->installEventFilter(this);
    table_->installEventFilter(this);
    panel->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, [this] { filter(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { runSelection(); });
    connect(table_, &QListWidget::itemDoubleClicked, this, [this] { runSelection(); });
    connect(run_, &QPushButton::clicked, this, [this] { runSelection(); });
    giveAccessKeys(panel, {{QStringLiteral("実行"), u'E'}});
}

QuickActions::~QuickActions() = default;

void QuickActions::collect(const MenuModel& menu, const QString& prefix, QWidget* window)
{
    ActionDispatcher& dispatcher = MenuBinder::shared().dispatcher();
    for (const std::shared_ptr<MenuItem>& item : menu.items()) {
        if (item->isSeparatorItem() || item->isHidden()) continue;
        // Computed lazily: a submenu's path becomes the prefix of its children, and a leaf's path
        // is built only when the leaf is kept.
        const auto path = [&] { return prefix.isEmpty() ? item->title() : prefix + separator + item->title(); };
        if (MenuModel* submenu = item->submenu()) {
            collect(*submenu, path(), window);
            continue;
        }
        // Leaves without an action would do nothing when run, so they are not listed.
        if (item->action().isEmpty()) continue;
        // Validating names some items for this moment (やり直す（…）): the title is read after.
        const bool enabled = menu.autoenablesItems() ? dispatcher.validateItem(*item, window) : item->isEnabled();
        if (enabled) items_.emplace_back(path(), item);
    }
}

void QuickActions::show()
{
    items_.clear();
    WindowTracker& tracker = WindowTracker::shared();
    // When the panel itself is key, the main window is used instead, so commands are judged for
    // the document and not for the palette.
    QWidget* window = tracker.keyWindow() && tracker.keyWindow() != panel_.get() ? tracker.keyWindow()
                                                                                  : tracker.mainWindow();
    if (MenuModel* main = MenuBinder::shared().mainMenu()) collect(*main, QString(), window);
    field_->clear();
    // With the field just cleared, every collected item is listed and the first is selected.
    filter();
    // A palette of the document window the user works in: it opens over it and goes with it.
    QWidget* owner = tracker.mainWindow() ? tracker.mainWindow() : window;
    ToolWindow::present(panel_.get(), owner, ToolWindow::Lifetime::shared, ToolWindow::Placement::centred);
    field_->setFocus(Qt::OtherFocusReason);
}

void QuickActions::filter()
{
    const QString query = field_->text();
    filtered_.clear();
    for (const Entry& entry : items_)
        if (query.isEmpty() || entry.first.contains(query, Qt::CaseInsensitive)) filtered_.push_back(entry);
    table_->clear();
    for (const Entry& entry : filtered_) {
        auto* row = new QListWidgetItem(entry.first, table_);
        row->setSizeHint(QSize(610, 30));
    }
    // Selecting the top match lets Return run it at once.
    if (!filtered_.empty()) table_->setCurrentRow(0);
}

bool QuickActions::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        panel_->hide();
        return true;
    }
    // Other widgets, and an empty list, get the default handling, so the field still edits its
    // text with other keys.
    if (watched != field_ || filtered_.empty()) return QObject::eventFilter(watched, event);
    const int last = static_cast<int>(filtered_.size()) - 1;
    // Rows that fit in the viewport, less one, and at least 1. Example: a 300-pixel viewport with
    // 30-pixel rows gives 300/30 - 1 = 9. The inner max avoids dividing by zero.
    const int page = std::max(1, table_->viewport()->height() / std::max(1, table_->sizeHintForRow(0)) - 1);
    const int row = table_->currentRow();
    int target = -1;
    switch (key->key()) {
    // With no current row (-1), Up goes to the last row and Down to the first. PageUp from -1
    // clamps to 0.
    case Qt::Key_Up: target = row < 0 ? last : std::max(row - 1, 0); break;
    case Qt::Key_Down: target = row < 0 ? 0 : std::min(row + 1, last); break;
    case Qt::Key_PageUp: target = std::max(row - page, 0); break;
    case Qt::Key_PageDown: target = std::min(std::max(row, 0) + page, last); break;
    default: return QObject::eventFilter(watched, event);
    }
    table_->setCurrentRow(target);
    table_->scrollToItem(table_->item(target));
    return true;
}

QStringList QuickActions::filteredTitles() const
{
    QStringList titles;
    for (const Entry& entry : filtered_) titles.append(entry.first);
    return titles;
}

void QuickActions::runSelection()
{
    const int row = table_->currentRow();
    // Guards against no selection and against a row beyond filtered_.
    if (row < 0 || static_cast<size_t>(row) >= filtered_.size()) return;
    const std::shared_ptr<MenuItem> item = filtered_[static_cast<size_t>(row)].second;
    if (!item || item->action().isEmpty()) return;
    // The panel is hidden and the main window made key before dispatch, so the action goes to the
    // document window and not to the panel.
    panel_->hide();
    WindowTracker& tracker = WindowTracker::shared();
    QWidget* main = tracker.mainWindow();
    if (main) tracker.makeKeyAndOrderFront(main);
    MenuBinder::shared().dispatcher().sendAction(item->action(), item->target(), item.get(), main);
}

}  // namespace korimado
