/*
 * Gives a tool window's controls Alt access keys and makes those keys work while focus is in it.
 * giveAccessKeys gathers buttons, labels standing before a typing field, and tab titles, and
 * splits them into the window's own controls and those on each tab page. It then asks
 * pickAccessKeys for keys and writes them into the texts. One OwnKeys filter per window catches
 * bare Alt chords application-wide and clicks the matching button, focuses the label's buddy or
 * selects the tab before another window's shortcuts can take the chord.
 */
#include "platform/ui/WindowAccessKeys.h"

#include "platform/ui/AccessKeys.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <functional>

namespace korimado {

namespace {

// Only fields that take typed text get a label found by position; a label before a check box or
// button gets no buddy this way.
bool takesTyping(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget)
           || qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
           || qobject_cast<const QTextEdit*>(widget);
}

// The field a label stands before in its layout: the next cell of its grid row, or the next
// item of its row.
QWidget* fieldAfter(QLabel* label)
{
    QWidget* parent = label->parentWidget();
    if (!parent || !parent->layout()) return nullptr;
    const std::function<QWidget*(QLayout*)> search = [&](QLayout* layout) -> QWidget* {
        const int index = layout->indexOf(label);
        if (index >= 0) {
            QWidget* next = nullptr;
            if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
                int row = 0, column = 0, rows = 0, columns = 0;
                grid->getItemPosition(index, &row, &column, &rows, &columns);
                // The cell just past the label's span: a label at row 2, column 0 spanning one
                // column looks at row 2, column 1.
                if (QLayoutItem* item = grid->itemAtPosition(row, column + columns)) next = item->widget();
            } else if (QLayoutItem* item = layout->itemAt(index + 1)) {
                next = item->widget();
            }
            return next && takesTyping(next) ? next : nullptr;
        }
        for (int i = 0; i < layout->count(); ++i)
            if (QLayout* inner = layout->itemAt(i)->layout())
                if (QWidget* found = search(inner)) return found;
        return nullptr;
    };
    return search(parent->layout());
}

QChar keyOf(const QString& text)
{
    // Finds the first single "&". A "&&" is an escaped ampersand and both characters are skipped,
    // and a "&" in the last place marks nothing. For "Save && &Quit" the result is 'Q'; with no
    // marked character it is a null QChar.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] != u'&') return text[i + 1];
        ++i;
    }
    return {};
}

QString labelWithKey(const QString& text, QChar key)
{
    // The key goes before the colon: "検索(F):".
    QString title = text;
    QString colon;
    if (title.endsWith(u':') || title.endsWith(QChar(0xFF1A))) {
        colon = title.right(1);
        title.chop(1);
    }
    return withAccessKey(title, key) + colon;
}

// The page of a tab widget a control is on, or nullptr for the window's own controls.
QWidget* pageOf(QWidget* control, QWidget* window)
{
    // Returns the ancestor whose parent is the stacked widget of a QTabWidget, which is the page
    // itself, so every control on one page lands in the same group.
    for (QWidget* w = control; w && w != window; w = w->parentWidget())
        if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget()))
            if (qobject_cast<QTabWidget*>(stack->parentWidget())) return w;
    return nullptr;
}

// While the window is active its own controls win their keys over the menu bar of the window it
// serves, which would otherwise take the same Alt chord as well.
class OwnKeys : public QObject {
public:
    explicit OwnKeys(QWidget* window) : QObject(window), window_(window)
    {
        // Filters events for every object in the application, because the chord has to be caught
        // before another window's shortcuts see it. As a child of the window, the filter is
        // destroyed with it.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window_) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a bare Alt chord counts: Alt+Shift or Ctrl+Alt pass through, and a held key does
        // not repeat the action.
        if (key->modifiers() != Qt::AltModifier || key->isAutoRepeat()) return false;
        const std::function<void()> action = actionFor(key->key());
        if (!action) return false;
        // Accepting the ShortcutOverride tells Qt the focused widget wants the key, so no shortcut
        // fires and the key comes back as a KeyPress, on which the action runs. Returning true
        // keeps the widget from seeing either event.
        event->accept();
        if (event->type() == QEvent::KeyPress) action();
        return true;
    }

private:
    // What the chord does in the window, or nothing when no control has it.
    std::function<void()> actionFor(int key) const
    {
        // The search order decides ties: a button wins over a label, and a label over a tab title.
        const QKeySequence chord(Qt::AltModifier | Qt::Key(key));
        for (QAbstractButton* button : window_->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->isEnabled() && QKeySequence::mnemonic(button->text()) == chord)
                return [button] {
                    if (button->focusPolicy() & Qt::TabFocus) button->setFocus(Qt::ShortcutFocusReason);
                    button->click();
                };
        for (QLabel* label : window_->findChildren<QLabel*>())
            if (label->buddy() && label->isVisible() && label->buddy()->isEnabled()
                && QKeySequence::mnemonic(label->text()) == chord)
                return [label] { label->buddy()->setFocus(Qt::ShortcutFocusReason); };
        for (QTabBar* bar : window_->findChildren<QTabBar*>())
            for (int tab = 0; bar->isVisible() && tab < bar->count(); ++tab)
                if (bar->isTabEnabled(tab) && QKeySequence::mnemonic(bar->tabText(tab)) == chord)
                    return [bar, tab] { bar->setCurrentIndex(tab); };
        return {};
    }

    QWidget* window_;
};

}  // namespace

void giveAccessKeys(QWidget* window, const QHash<QString, QChar>& preferred)
{
    if (!window) return;
    const QString filterName = QStringLiteral("windowAccessKeys");
    // The filter is found again by its object name among direct children, so calling
    // giveAccessKeys twice installs only one.
    if (!window->findChild<QObject*>(filterName, Qt::FindDirectChildrenOnly)) (new OwnKeys(window))->setObjectName(filterName);
    struct Control {
        QWidget* widget;
        QString title;
        QChar key;     // a key the control has already: kept, and no other takes it
        int tab = -1;  // the tab of a tab bar widget is, or -1 for widget itself
    };
    QHash<QWidget*, QList<Control>> pages;
    QList<Control> own;
    // Blank titles get no key. A title that already has a key is kept whole, with the key
    // upper-cased for comparison; any other title is stored through withoutAccessKey so a fresh
    // key can be inserted.
    const auto take = [&](QWidget* widget, const QString& title, int tab = -1) {
        if (title.trimmed().isEmpty()) return;
        const QChar existing = keyOf(title);
        const Control control{widget, existing.isNull() ? withoutAccessKey(title) : title, existing.toUpper(), tab};
        if (QWidget* page = pageOf(widget, window)) pages[page].append(control);
        else own.append(control);
    };
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (!qobject_cast<QTabBar*>(button->parentWidget())) take(button, button->text());
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // Rich-text and multi-line labels are skipped, as is a label with neither a buddy nor a
        // typing field after it. The found field becomes the buddy, which is what OwnKeys focuses.
        if (label->textFormat() == Qt::RichText || label->text().contains(u'\n')) continue;
        QWidget* field = label->buddy() ? label->buddy() : fieldAfter(label);
        if (!field) continue;
        label->setBuddy(field);
        take(label, label->text());
    }
    // Tab titles show with every page: the window's own.
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
        for (int tab = 0; tab < tabs->count(); ++tab) take(tabs->tabBar(), tabs->tabText(tab), tab);
    // Only controls without a key are changed. keys runs in step with the titles given to
    // pickAccessKeys, and from skips the window's own titles, which come first in each page's
    // list.
    const auto apply = [](const QList<Control>& controls, const QList<QChar>& keys, qsizetype from) {
        for (qsizetype i = 0; i < controls.size(); ++i) {
            const Control& c = controls[i];
            if (!c.key.isNull()) continue;
            const QChar key = keys[from + i];
            if (c.tab >= 0) static_cast<QTabBar*>(c.widget)->setTabText(c.tab, withAccessKey(c.title, key));
            else if (auto* button = qobject_cast<QAbstractButton*>(c.widget))
                button->setText(withAccessKey(c.title, key));
            else if (auto* label = qobject_cast<QLabel*>(c.widget)) label->setText(labelWithKey(c.title, key));
        }
    };
    // The key a control asks for: the one it has, else the preferred entry for its bare title,
    // else a null QChar from QHash::value.
    const auto usual = [&preferred](const Control& c) { return c.key.isNull() ? preferred.value(c.title) : c.key; };
    QStringList ownTitles;
    QList<QChar> ownGiven;
    for (const Control& c : own) {
        ownTitles.append(c.title);
        ownGiven.append(usual(c));
    }
    const QList<QChar> ownKeys = pickAccessKeys(ownTitles, ownGiven);
    apply(own, ownKeys, 0);
    // Each page shares the window's keys, never the other pages' that are hidden with it.
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        QStringList titles = ownTitles;
        // A page starts from the keys the window's own controls were actually given, not the keys
        // they asked for, so page controls pick around those.
        QList<QChar> given = ownKeys;
        for (const Control& c : it.value()) {
            titles.append(c.title);
            given.append(usual(c));
        }
        apply(it.value(), pickAccessKeys(titles, given), ownTitles.size());
    }
}

}  // namespace korimado
