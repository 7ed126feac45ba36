#include "platform/ui/AccessKeys.h"
#include "platform/ui/WindowAccessKeys.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace korimado;

namespace {

QString joined(const QList<QChar>& keys)
{
    QString text;
    for (QChar key : keys) text += key;
    return text;
}

}  // namespace

// A named key stands (the first of two holders keeps it); the rest come from their titles'
// letters, else from what is left; only past 36 do keys repeat.
TEST(AccessKeys, NamedKeysStandAndTheRestArePickedWithoutRepeating)
{
    EXPECT_EQ(joined(pickAccessKeys({"保存", "Swift", "Save", "設定", "コピー"}, {u's', {}, {}, u'S', u'c'})), "SWABC")
        << "a taken S is passed over for the title's next letter; 設定 loses S to the first holder";
    EXPECT_EQ(joined(pickAccessKeys({"2", "4", "8"})), "248");
    EXPECT_EQ(joined(pickAccessKeys({"URLエンコード", "URLデコード"})), "UR");

    QStringList many;
    for (int i = 0; i < 40; ++i) many << QString("項目%1").arg(i);
    many << "Zig";
    const QList<QChar> keys = pickAccessKeys(many);
    ASSERT_EQ(keys.size(), many.size());
    EXPECT_EQ(QSet<QChar>(keys.begin(), keys.begin() + 36).size(), 36);
    EXPECT_EQ(keys.constLast(), u'Z') << "past 36, a title's own letter";
}

// What a menu or button shows, and the title it came from again: an ampersand in a title is no key.
TEST(AccessKeys, TheShownTextAndTheTitleConvertBothWays)
{
    EXPECT_EQ(withAccessKey("取り消す", u'u'), "取り消す(&U)");
    EXPECT_EQ(withAccessKey("A & B", QChar()), "A && B");
    EXPECT_EQ(withoutAccessKey(withAccessKey("A & B (1)", u'1')), "A & B (1)");
    EXPECT_EQ(withoutAccessKey("保存"), "保存");
    EXPECT_EQ(dialogButtonTexts({"保存", "キャンセル", "保存しない"}),
              (QStringList{"保存(&S)", "キャンセル(&C)", "保存しない(&D)"}));
}

namespace {

QChar keyOf(const QString& shown)
{
    for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
        if (shown[i] != u'&') continue;
        if (shown[i + 1] != u'&') return shown[i + 1];
        ++i;
    }
    return {};
}

}  // namespace

// A tool window's buttons and labelled fields get keys, unique among what shows at once (the
// window's own controls with one page of its tabs); a label leads to the field after it, and a
// control with a key of its own keeps it.
TEST(AccessKeys, AToolWindowsButtonsAndLabelledFieldsGetKeysOfTheirOwn)
{
    // A tool window over a document window whose menu bar has an A of its own.
    QMainWindow document;
    QMenu* menu = document.menuBar()->addMenu(QStringLiteral("ファイル(&A)"));
    menu->addAction(QStringLiteral("何か"));
    document.show();
    QWidget& window = *new QWidget(&document, Qt::Tool);
    auto* grid = new QGridLayout;
    auto* findLabel = new QLabel(QStringLiteral("検索:"));
    auto* find = new QLineEdit;
    grid->addWidget(findLabel, 0, 0);
    grid->addWidget(find, 0, 1);
    auto* note = new QLabel(QStringLiteral("説明だけの文"));
    grid->addWidget(note, 1, 0);
    auto* keep = new QPushButton(QStringLiteral("保存(&S)"));
    auto* replace = new QPushButton(QStringLiteral("置換"));
    auto* named = new QCheckBox(QStringLiteral("Regex"));
    auto* tabs = new QTabWidget;
    QList<QPushButton*> onPages;
    for (int page = 0; page < 2; ++page) {
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        auto* label = new QLabel(QStringLiteral("幅"));
        auto* width = new QSpinBox;
        auto* push = new QPushButton(QStringLiteral("適用"));
        row->addWidget(label);
        row->addWidget(width);
        row->addWidget(push);
        onPages.append(push);
        tabs->addTab(content, QStringLiteral("頁%1").arg(page));
    }
    auto* stack = new QVBoxLayout(&window);
    stack->addLayout(grid);
    for (QWidget* w : std::initializer_list<QWidget*>{keep, replace, named, tabs}) stack->addWidget(w);

    giveAccessKeys(&window, {{QStringLiteral("置換"), u'r'}});

    EXPECT_EQ(findLabel->text(), QStringLiteral("検索(&A):")) << "the key before the colon";
    EXPECT_EQ(findLabel->buddy(), find) << "the label leads to the field beside it";
    EXPECT_EQ(note->text(), QStringLiteral("説明だけの文")) << "a label of no field keeps its text";
    EXPECT_EQ(keep->text(), QStringLiteral("保存(&S)")) << "a key given already stands";
    EXPECT_EQ(replace->text(), QStringLiteral("置換(&R)")) << "the usual key of a title";
    EXPECT_EQ(named->text(), QStringLiteral("Regex(&E)")) << "R is taken: the title's next letter";
    EXPECT_EQ(withoutAccessKey(onPages[0]->text()), QStringLiteral("適用"));

    // The keys of the window, its tab titles and each page: no two alike where they show together.
    EXPECT_EQ(withoutAccessKey(tabs->tabText(1)), QStringLiteral("頁1"));
    for (QWidget* page : {tabs->widget(0), tabs->widget(1)}) {
        QList<QChar> keys{keyOf(tabs->tabText(0)), keyOf(tabs->tabText(1))};
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
            if (!tabs->isAncestorOf(button) || page->isAncestorOf(button)) keys.append(keyOf(button->text()));
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->buddy() && (!tabs->isAncestorOf(label) || page->isAncestorOf(label))) keys.append(keyOf(label->text()));
        EXPECT_EQ(keys.size(), 8);
        EXPECT_FALSE(keys.contains(QChar())) << "every control has a key";
        EXPECT_EQ(QSet<QChar>(keys.begin(), keys.end()).size(), keys.size()) << "no key twice";
    }
    EXPECT_EQ(keyOf(onPages[0]->text()), keyOf(onPages[1]->text())) << "pages never shown together may share";

    // Alt and a label's key puts the focus in its field, a button's clicks it: the tool window's
    // own controls win over the menu bar behind.
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) GTEST_SKIP() << "this platform does not activate windows";
    replace->setFocus();
    QTest::keyClick(replace, Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(find->hasFocus());
    EXPECT_TRUE(find->text().isEmpty()) << "the key types nothing";
    EXPECT_FALSE(menu->isVisible()) << "the menu bar behind does not take it";
    int clicked = 0;
    QObject::connect(replace, &QPushButton::clicked, [&] { ++clicked; });
    QTest::keyClick(find, Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(clicked, 1);
    QTest::keyClick(find, Qt::Key_E, Qt::AltModifier);
    EXPECT_TRUE(named->isChecked());
    // A tab title's key turns to its page; the focus stays, and a page's own key then works.
    QTest::keyClick(find, Qt::Key(keyOf(tabs->tabText(1)).unicode()), Qt::AltModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(find->text().isEmpty());
    int applied = 0;
    QObject::connect(onPages[1], &QPushButton::clicked, [&] { ++applied; });
    QTest::keyClick(find, Qt::Key(keyOf(onPages[1]->text()).unicode()), Qt::AltModifier);
    EXPECT_EQ(applied, 1);
    QTest::keyClick(find, Qt::Key(keyOf(tabs->tabText(0)).unicode()), Qt::AltModifier);
    EXPECT_EQ(tabs->currentIndex(), 0);
}
