/*
 * Checks that an edited document's close question appears as a window-modal dialog on the window
 * its controller names, and what counts as such a sheet. The first test installs a Qt alert
 * presenter as the shared one, marks the document edited, then asks whether its controller may
 * close. A zero-delay timer queued beforehand runs inside the presenter's own loop, inspects the
 * sheet and clicks its cancel button, so the close is refused. The shared presenter is put back
 * afterwards. The second test runs WindowSheet::attached against a modeless dialog, a modal one
 * owned through a child widget, and the same dialog hidden.
 */
#include "platform/documents/Document.h"
#include "platform/ui/QtAlertPresenter.h"
#include "platform/ui/WindowController.h"
#include "platform/ui/WindowSheet.h"
#include "platform/ui/AccessKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace korimado;

namespace {

// Reading and writing always succeed with empty data, so only the change count matters to these
// tests.
class NoteDocument : public Document {
public:
    bool readFromData(const QByteArray&, const QString&, ErrorInfo*) override { return true; }
    std::optional<QByteArray> data(const QString&, ErrorInfo*) override { return QByteArray(); }
};

// Supplies the widget the sheet attaches to; the controller keeps a plain pointer and does not own
// it.
class SheetWindowController : public WindowController {
public:
    explicit SheetWindowController(QWidget* window) : window_(window) {}
    QWidget* windowForSheet() const override { return window_; }

private:
    QWidget* window_;
};

// Runs on the question while it is shown (the presenter waits in its own loop meanwhile).
void whileShown(std::function<void()> look)
{
    // A zero-delay single shot fires only when an event loop runs next, which here is the loop the
    // presenter spins while the question is up, so the sheet is already shown when look runs.
    QTimer::singleShot(0, qApp, std::move(look));
}

}  // namespace

TEST(WindowSheetTest, ClosingAnEditedDocumentsWindowAsksInASheetOnThatWindow)
{
    QtAlertPresenter alerts;
    AlertPresenter* before = AlertPresenter::shared();
    AlertPresenter::setShared(&alerts);
    QWidget window;
    window.resize(400, 300);
    window.show();
    QWidget other;
    other.show();

    NoteDocument document;
    document.addWindowController(std::make_unique<SheetWindowController>(&window));
    // One done change makes the document edited, and only an edited document asks before closing.
    document.updateChangeCount(Document::ChangeType::done);

    QStringList titles;
    bool attachedToOther = true;
    whileShown([&] {
        QDialog* sheet = WindowSheet::attached(&window);
        ASSERT_NE(sheet, nullptr);
        attachedToOther = WindowSheet::attached(&other) != nullptr;
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        // Titles are compared with access-key markers removed, so a mnemonic in a button title
        // does not spoil the match.
        for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>()) titles.append(withoutAccessKey(button->text()));
        for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>())
            if (withoutAccessKey(button->text()) == QStringLiteral("キャンセル")) {
                button->click();
                break;
            }
    });
    // Cancel was clicked inside the presenter's loop, so this call returns only after the answer,
    // and returns false.
    EXPECT_FALSE(document.shouldCloseWindowController(document.windowControllers().front().get()));
    AlertPresenter::setShared(before);
    EXPECT_TRUE(titles.contains(QStringLiteral("キャンセル")));
    EXPECT_FALSE(attachedToOther);
    EXPECT_TRUE(document.isDocumentEdited()) << "cancelled: the changes stay";
    EXPECT_EQ(WindowSheet::attached(&window), nullptr) << "answered: no sheet is left";
}

TEST(WindowSheetTest, OnlyAVisibleModalDialogOwnedByTheWindowIsItsSheet)
{
    QWidget window;
    window.show();
    EXPECT_EQ(WindowSheet::attached(&window), nullptr);
    EXPECT_EQ(WindowSheet::attached(nullptr), nullptr);

    auto* modeless = new QDialog(&window);
    modeless->show();
    EXPECT_EQ(WindowSheet::attached(&window), nullptr) << "a modeless dialog is a panel, not a sheet";

    auto* inner = new QWidget(&window);
    auto* modal = new QDialog(inner);
    modal->setWindowModality(Qt::WindowModal);
    modal->show();
    EXPECT_EQ(WindowSheet::attached(&window), modal) << "owned through a widget of the window";
    modal->hide();
    EXPECT_EQ(WindowSheet::attached(&window), nullptr);
}
