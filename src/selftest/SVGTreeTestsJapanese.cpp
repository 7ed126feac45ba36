// The program speaks Japanese: its localisation, the settings window's pages and the question
// asked before an edited drawing's window closes, which a cancel answers without losing the edit.
#include "selftest/SVGTreeRun.h"

#include "document/KoriDocument.h"
#include "platform/ui/AccessKeys.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/WindowActions.h"
#include "platform/ui/WindowSheet.h"
#include "platform/ui/WindowTracker.h"
#include "preferences/SettingsWindowController.h"
#include "selftest/SelfTestFormat.h"
#include "selftest/SelfTestFrame.h"
#include "selftest/SuiteAlertWatch.h"
#include "selftest/SuiteAwait.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QTabWidget>

namespace korimado {

namespace {

// Returns the first QTabWidget in allViews order, or nullptr, in which case checkSettingsWindow
// skips its page captures and label check.
QTabWidget* firstTabView(QWidget* window)
{
    for (QWidget* view : SelfTestFrame::allViews(window))
        if (auto* tabs = qobject_cast<QTabWidget*>(view)) return tabs;
    return nullptr;
}

// The button a user cancels the sheet with: its キャンセル button, else the one Escape presses.
QAbstractButton* cancelButton(QDialog* sheet, const QList<QAbstractButton*>& buttons)
{
    // Null for sheets that are not message boxes; then only the title and the Escape shortcut can
    // pick a button.
    auto* box = qobject_cast<QMessageBox*>(sheet);
    // The first button that passes any one of the three tests wins; nullptr leaves the sheet
    // unanswered.
    for (QAbstractButton* button : buttons)
        if (withoutAccessKey(button->text()) == QStringLiteral("キャンセル") || (box && box->escapeButton() == button)
            || button->shortcut() == QKeySequence(Qt::Key_Escape))
            return button;
    return nullptr;
}

}  // namespace

SuiteTask<> SVGTreeRun::checkSettingsWindow()
{
    const QStringList languages = Bundle::preferredLocalizations();
    // An empty list fails the check instead of reading front().
    checks_.check(QStringLiteral("Japanese is the app localization"),
                  !languages.isEmpty() && languages.front() == QStringLiteral("ja"));

    SettingsWindowController& settings = SettingsWindowController::shared();
    settings.sync();
    settings.showWindow();
    // The window may not exist, so it is held weakly and every use below is guarded.
    QPointer<QWidget> window = settings.window();
    if (window) WindowTracker::shared().makeKeyAndOrderFront(window);
    // The wait lets the window lay out before the title check and the capture.
    co_await sleepFor(150);
    checks_.check(QStringLiteral("Japanese settings window"), window && window->windowTitle() == QStringLiteral("設定"));
    SelfTestFrame::capture(window, QStringLiteral("settings-japanese.png"));
    if (QTabWidget* tabs = firstTabView(window)) {
        // Indexes follow the label order checked below: 1 is エディタ and 3 is プレビュー.
        tabs->setCurrentIndex(1);
        co_await sleepFor(100);
        SelfTestFrame::capture(window, QStringLiteral("settings-editor-japanese.png"));
        tabs->setCurrentIndex(3);
        co_await sleepFor(100);
        SelfTestFrame::capture(window, QStringLiteral("settings-preview-japanese.png"));
        QStringList labels;
        for (int i = 0; i < tabs->count(); ++i) labels.append(withoutAccessKey(tabs->tabText(i)));
        checks_.check(QStringLiteral("all settings pages Japanese"),
                      labels == QStringList{QStringLiteral("一般"), QStringLiteral("エディタ"), QStringLiteral("ファイル"),
                                            QStringLiteral("プレビュー")});
    }
    // Closed so that later phases start without the settings window in front.
    if (window) window->close();
}

SuiteTask<> SVGTreeRun::checkCloseQuestion()
{
    typeAtEnd(QStringLiteral("\n<!-- 保存確認 -->"));
    QPointer<QWidget> documentWindow = window();
    // While this object lives, SuiteAlertWatch leaves modal dialogs to the suite. Its destruction
    // at the end of the coroutine schedules a look at the open dialogs, so a question still open
    // then is reported as unexpected.
    const SuiteAlertWatch::Expected question;
    // Posted: the question waits for an answer only this suite gives.
    if (documentWindow)
        QMetaObject::invokeMethod(
            documentWindow.data(),
            [documentWindow] {
                // When the window has no WindowActions, nothing asks to close, and the sheet check
                // below fails.
                if (WindowActions* actions = WindowActions::forWindow(documentWindow))
                    actions->perform(QStringLiteral("performClose:"), nullptr);
            },
            Qt::QueuedConnection);
    co_await sleepFor(300);
    QDialog* sheet = WindowSheet::attached(documentWindow);
    // Without a sheet the phase records the failure and ends after a short wait.
    if (!sheet) {
        checks_.check(QStringLiteral("save confirmation appears"), false);
        co_await sleepFor(100);
        co_return;
    }
    const QList<QAbstractButton*> buttons = SelfTestFrame::buttons(sheet);
    QStringList titles;
    for (const QAbstractButton* button : buttons) titles.append(withoutAccessKey(button->text()));
    SelfTestFrame::printLine(QStringLiteral("Japanese close sheet buttons: ") + SelfTestFormat::quotedList(titles));
    checks_.check(QStringLiteral("save confirmation has Japanese cancel"), titles.contains(QStringLiteral("キャンセル")));
    SelfTestFrame::capture(documentWindow, QStringLiteral("save-confirmation-japanese.png"));
    // A file panel is rejected rather than clicked. Both answers are queued, so they are delivered
    // from the event loop the sheet runs during the wait that follows.
    if (auto* panel = qobject_cast<QFileDialog*>(sheet))
        QMetaObject::invokeMethod(panel, &QDialog::reject, Qt::QueuedConnection);
    else if (QAbstractButton* cancel = cancelButton(sheet, buttons))
        QMetaObject::invokeMethod(cancel, &QAbstractButton::click, Qt::QueuedConnection);
    co_await sleepFor(100);
    checks_.check(QStringLiteral("cancel preserves unsaved SVG"),
                  drawing_ && drawing_->isDocumentEdited() && drawing_->string().contains(QStringLiteral("保存確認")));
    co_await sleepFor(100);
}

}  // namespace korimado
