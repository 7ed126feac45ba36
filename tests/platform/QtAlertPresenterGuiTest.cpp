/*
 * Drives QtAlertPresenter::runModal through two three-answer alerts and inspects the live
 * QMessageBox from a zero-delay timer. The timer is queued before runModal and fires only once the
 * modal loop is running. Its callback records each button's role, keyed by its label with the
 * access key stripped, then ends the dialog by Escape or a click. The test checks that runModal
 * returns the index of the chosen answer in the alert's list.
 */
#include "platform/ui/QtAlertPresenter.h"
#include "platform/ui/AccessKeys.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>

#include <map>

#include <gtest/gtest.h>

using namespace korimado;

namespace {

// The question before closing an edited document: each button carries the role of its answer, so
// that the desktop lays them out in its own order; Escape is キャンセル wherever it stands.
TEST(QtAlertPresenter, QuestionButtonsCarryTheRolesOfTheirAnswers)
{
    QtAlertPresenter presenter;
    const Alert alert{QStringLiteral("変更を保存しますか?"), QString(),
                      {QStringLiteral("保存"), QStringLiteral("キャンセル"), QStringLiteral("保存しない")}};
    std::map<QString, QMessageBox::ButtonRole> roles;
    QString defaultButton;
    // The callback runs inside runModal's nested event loop, so activeModalWidget is this alert's
    // box by then.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        // Stripping the access key lets the keys match the plain answer texts used in the checks
        // below.
        for (QAbstractButton* button : box->buttons()) roles[withoutAccessKey(button->text())] = box->buttonRole(button);
        defaultButton = box->defaultButton() ? withoutAccessKey(box->defaultButton()->text()) : QString();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &escape);
    });
    // キャンセル is second in the list, so Escape through its reject role yields index 1.
    EXPECT_EQ(presenter.runModal(alert), 1) << "Escape answers キャンセル";
    EXPECT_EQ(roles[QStringLiteral("保存")], QMessageBox::AcceptRole);
    EXPECT_EQ(roles[QStringLiteral("キャンセル")], QMessageBox::RejectRole);
    EXPECT_EQ(roles[QStringLiteral("保存しない")], QMessageBox::DestructiveRole);
    EXPECT_EQ(defaultButton, QStringLiteral("保存"));

    // The other questions: the first answers, キャンセル takes back, the rest act.
    const Alert other{QStringLiteral("復元しますか?"), QString(),
                      {QStringLiteral("復元"), QStringLiteral("あとで"), QStringLiteral("破棄")}};
    // Cleared so the checks below see only the second alert's buttons.
    roles.clear();
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        for (QAbstractButton* button : box->buttons()) roles[withoutAccessKey(button->text())] = box->buttonRole(button);
        for (QAbstractButton* button : box->buttons())
            if (withoutAccessKey(button->text()) == QStringLiteral("破棄")) button->click();
    });
    // 破棄 is the third answer, so index 2.
    EXPECT_EQ(presenter.runModal(other), 2);
    EXPECT_EQ(roles[QStringLiteral("復元")], QMessageBox::AcceptRole);
    // あとで stands second, like キャンセル before, yet gets ActionRole because the second place alone
    // does not mean taking back.
    EXPECT_EQ(roles[QStringLiteral("あとで")], QMessageBox::ActionRole);
    EXPECT_EQ(roles[QStringLiteral("破棄")], QMessageBox::DestructiveRole);
}

}  // namespace
