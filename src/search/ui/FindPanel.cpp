/*
 * Builds the find-and-replace tool window. A grid holds the find, replace and mode controls, below
 * it are eleven option check boxes in rows, then two rows of action buttons, a status line and a
 * read-only results table. Each button is stored with an action name, and button() looks it up by
 * that name. The constructor connects no button to any handler. Return pressed outside a text
 * field emits defaultActionRequested, and closing the window emits closed.
 */
#include "search/ui/FindPanel.h"
#include "platform/ui/WindowAccessKeys.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace korimado {

namespace {

// The title font is 92% of the default, so a 13-point font becomes about 12 points.
QCheckBox* check(QWidget* parent, const QString& title, bool on)
{
    auto* box = new QCheckBox(title, parent);
    box->setChecked(on);
    QFont font = box->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);  // small control size
    box->setFont(font);
    return box;
}

// The trailing stretch packs the widgets against the left edge.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets, int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) layout->addWidget(w);
    layout->addStretch(1);
    return layout;
}

// The label keeps its enabled state but takes the dimmer colour of disabled text from its own
// palette.
QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    label->setPalette(palette);
    return label;
}

}  // namespace

// The Qt::Tool flag makes this a separate tool window rather than a child drawn inside parent.
FindPanel::FindPanel(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("検索と置換"));
    resize(720, 590);
    setMinimumSize(620, 470);

    findField = new QLineEdit(this);
    findField->setPlaceholderText(QStringLiteral("検索する文字列"));
    findField->setAccessibleName(QStringLiteral("検索文字列"));
    replaceField = new QLineEdit(this);
    replaceField->setPlaceholderText(QStringLiteral("置換後の文字列"));
    replaceField->setAccessibleName(QStringLiteral("置換文字列"));
    modePicker = new QComboBox(this);
    modePicker->addItems({QStringLiteral("テキスト"), QStringLiteral("正規表現（ICU）")});
    modePicker->setAccessibleName(QStringLiteral("検索方式"));

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(10);
    grid->setColumnMinimumWidth(0, 60);
    const QString labels[] = {QStringLiteral("検索:"), QStringLiteral("置換:"), QStringLiteral("方式:")};
    QWidget* controls[] = {findField, replaceField, modePicker};
    // labels and controls are parallel arrays: row i pairs labels[i] with controls[i].
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(labels[i], this), i, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(controls[i], i, 1);
    }
    grid->setColumnStretch(1, 1);

    matchCase = check(this, QStringLiteral("大文字と小文字を区別"), false);
    wholeWord = check(this, QStringLiteral("単語全体に一致"), false);
    selectionOnly = check(this, QStringLiteral("選択範囲のみ"), false);
    wraps = check(this, QStringLiteral("文書の端で折り返す"), true);
    ignoreDiacritics = check(this, QStringLiteral("ダイアクリティカルマークを無視"), false);
    ignoreWidth = check(this, QStringLiteral("文字幅を無視"), false);
    literalComparison = check(this, QStringLiteral("文字単位で厳密に比較"), false);
    unicodeBoundaries = check(this, QStringLiteral("Unicode単語境界を使う"), true);
    multiline = check(this, QStringLiteral("^ と $ を各行に一致"), true);
    singleLine = check(this, QStringLiteral(". を改行にも一致"), false);
    unescapeReplacement = check(this, QStringLiteral("置換文字列の \\n、\\t などを展開"), false);

    auto* details = secondaryLabel(QStringLiteral("詳細オプション"), this);
    QFont detailsFont = details->font();
    detailsFont.setPointSize(12);
    detailsFont.setWeight(QFont::DemiBold);
    details->setFont(detailsFont);

    // Each pair is a button title and its action name. The null pair pads the second row to six
    // entries and is skipped below.
    const std::pair<const char*, const char*> rows[2][6] = {
        {{"前を検索", "findPrevious:"}, {"次を検索", "findNext:"}, {"すべて表示", "findAll:"},
         {"一致箇所をすべて選択", "selectAllMatches:"}, {"すべて強調", "highlightAll:"}, {"強調を解除", "clearHighlights:"}},
        {{"置換", "replace:"}, {"置換して次を検索", "replaceAndFind:"}, {"すべて置換", "replaceAll:"},
         {"複数置換…", "showBatchReplace:"}, {"フォルダ内検索…", "showFolderFind:"}, {nullptr, nullptr}},
    };
    QHBoxLayout* buttonRows[2];
    for (int r = 0; r < 2; ++r) {
        buttonRows[r] = new QHBoxLayout;
        buttonRows[r]->setSpacing(8);
        for (const auto& [title, action] : rows[r]) {
            if (!title) continue;
            auto* b = new QPushButton(QString::fromUtf8(title), this);
            // A button that is not auto-default does not become the default on focus, which leaves
            // Return to keyPressEvent.
            b->setAutoDefault(false);
            // Action names are stored in Latin-1, for example "findNext:" for the find-next
            // button.
            buttons.append({QString::fromLatin1(action), b});
            buttonRows[r]->addWidget(b);
        }
        buttonRows[r]->addStretch(1);
    }

    status = secondaryLabel(QStringLiteral("検索語を入力してください。"), this);
    status->setAccessibleName(QStringLiteral("検索結果の状態"));
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A minimum width of 1 keeps a long status message from widening the window.
    status->setMinimumWidth(1);

    table = new QTableView(this);
    table->setAccessibleName(QStringLiteral("検索結果"));
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Results can be selected, several rows at a time, but never edited in place.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->setMinimumHeight(170);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);
    stack->addLayout(grid);
    stack->addLayout(row({matchCase, wholeWord, selectionOnly, wraps}, 14));
    stack->addWidget(details);
    stack->addLayout(row({ignoreDiacritics, ignoreWidth, literalComparison, unicodeBoundaries}, 12));
    stack->addLayout(row({multiline, singleLine, unescapeReplacement}, 12));
    stack->addLayout(buttonRows[0]);
    stack->addLayout(buttonRows[1]);
    stack->addWidget(status);
    stack->addWidget(table, 1);
    // Each entry pairs a visible title with a letter, for example the "置換" button with R.
    giveAccessKeys(this, {{QStringLiteral("検索:"), u'F'}, {QStringLiteral("置換:"), u'L'}, {QStringLiteral("方式:"), u'M'},
                          {QStringLiteral("置換"), u'R'},
                          {QStringLiteral("次を検索"), u'N'}, {QStringLiteral("前を検索"), u'B'},
                          {QStringLiteral("すべて置換"), u'A'}, {QStringLiteral("大文字と小文字を区別"), u'I'},
                          {QStringLiteral("単語全体に一致"), u'W'}, {QStringLiteral("選択範囲のみ"), u'S'}});
}

QPushButton* FindPanel::button(const QString& action) const
{
    // Lookup is a linear scan that returns the first button with that name, or null for an unknown
    // action.
    for (const auto& [name, b] : buttons) {
        if (name == action) return b;
    }
    return nullptr;
}

void FindPanel::keyPressEvent(QKeyEvent* event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The fields answer Return themselves and let the event through; only the rest of the panel
    // sends the default action.
    if (returnKey && event->modifiers() == Qt::NoModifier && !qobject_cast<QLineEdit*>(focusWidget())) {
        Q_EMIT defaultActionRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FindPanel::closeEvent(QCloseEvent* event)
{
    // closed is emitted before the base class handles the event, so it is sent even if the close
    // is later ignored.
    Q_EMIT closed();
    QWidget::closeEvent(event);
}

}  // namespace korimado
