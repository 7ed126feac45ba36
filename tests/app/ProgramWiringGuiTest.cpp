// The program as its entry point puts it together: scripts count the documents front to back, their
// opens and a later start's files arrive after the reply, and their quit asks as the menu does.
#include "app/ApplicationDelegate.h"
#include "app/ProgramWiring.h"
#include "app/SessionEnd.h"
#include "document/KoriDocument.h"
#include "document/KoriDocumentController.h"
#include "platform/events/AppleEventManager.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "platform/ui/WindowController.h"
#include "platform/ui/WindowTracker.h"
#include "scripting/objects/ScriptEventDispatcher.h"
#include "support/TestSupport.h"
#include "support/ScriptEvent.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

using namespace korimado;
using D = EventDescriptor;

namespace {

// Each test builds its own ProgramWiring over the fixture's AppleEventManager. Scripts then reach
// the program only through send(), and any alert it raises goes to the scripted presenter, which
// answers from a queue.
class ProgramWiringTest : public ::testing::Test {
protected:
    // The presenter is installed before any program exists, so even alerts raised while launching
    // reach it and not a real dialog.
    void SetUp() override { AlertPresenter::setShared(&alerts); }
    void TearDown() override
    {
        // The order matters: the program goes first, queued events are then run against a program
        // that is gone, and only after that is the shared presenter cleared.
        program.reset();
        QApplication::processEvents();
        AlertPresenter::setShared(nullptr);
    }

    void start(const QStringList& files = {})
    {
        // The list mirrors a command line, with the program name first and the files after it.
        // Passing the fixture's event manager is what lets send() reach this program.
        program = std::make_unique<ProgramWiring>(QStringList{QStringLiteral("korimado")} + files, events);
        // A null scripting object means the scripting dictionary could not be read, and nothing
        // that send() asks could be answered.
        ASSERT_NE(program->scripting(), nullptr) << "the shipped dictionary was read";
        ASSERT_TRUE(program->launch());
    }

    // Builds the event, dispatches it at once and returns the reply. Work the program defers until
    // after its reply has not happened yet when this returns.
    AppleEvent send(const char* eventClass, const char* id, const D& direct = D(), std::vector<D::Item> params = {})
    {
        return events.dispatch(test::scriptEvent(eventClass, id, direct, std::move(params)));
    }

    static D documentProperty(qint64 index, const char* property)
    {
        // Builds "property P of document N", with the document chosen by index. For example,
        // documentProperty(2, "pnam") asks for the name of the second document from the front.
        const D document = D::objectSpecifier(fourCharCode("docu"), fourCharCode("indx"), D::integer(index), D());
        return D::objectSpecifier(fourCharCode("prop"), fourCharCode("prop"),
                                  D::typeCode(code(QString::fromLatin1(property))), document);
    }

    // The name of "document N", as a script asks for it.
    QString nameOfDocument(qint64 index)
    {
        // Asks for the name property ("pnam") of the indexed document.
        const AppleEvent reply = send("core", "getd", documentProperty(index, "pnam"));
        const D* value = reply.directObject();
        // With no direct object, the reply's error number is folded into the text, so a failed
        // comparison shows why the lookup failed.
        return value ? value->toText().value_or(QString()) : QStringLiteral("(error %1)").arg(reply.errorNumber());
    }

    QWidget* windowOf(const QString& path) const
    {
        // Matches on fileURL equal to the given path, and skips documents without a window
        // controller. Returns nullptr until the file's window exists.
        for (Document* document : program->delegate().documents().documents())
            if (document->fileURL() == path && !document->windowControllers().empty())
                return document->windowControllers().front()->windowForSheet();
        return nullptr;
    }

    test::TempDir dir;
    ScriptedAlertPresenter alerts;
    AppleEventManager events;
    std::unique_ptr<ProgramWiring> program;
};

TEST_F(ProgramWiringTest, ScriptsCountTheDocumentsFrontToBackAsTheWindowsAreStackedNow)
{
    const QString first = dir.write(QStringLiteral("first.txt"), "one\n");
    const QString second = dir.write(QStringLiteral("second.txt"), "two\n");
    start({first, second});
    // Files from the command line open after launch returns, so the test waits for both documents.
    ASSERT_TRUE(QTest::qWaitFor([&] { return program->delegate().documents().documents().size() == 2; }, 10000));
    ASSERT_NE(windowOf(first), nullptr);
    ASSERT_NE(windowOf(second), nullptr);

    // Script indices follow the stacking order: document 1 is the frontmost window.
    WindowTracker::shared().makeKeyAndOrderFront(windowOf(second));
    EXPECT_EQ(nameOfDocument(1), QStringLiteral("second.txt"));
    EXPECT_EQ(nameOfDocument(2), QStringLiteral("first.txt"));
    ASSERT_EQ(ProgramWiring::scriptDocuments().size(), 2u);

    // The user brings the other window up: "document 1" follows it.
    WindowTracker::shared().makeKeyAndOrderFront(windowOf(first));
    EXPECT_EQ(nameOfDocument(1), QStringLiteral("first.txt"));
    EXPECT_EQ(nameOfDocument(2), QStringLiteral("second.txt"));
    // Only two documents are open, so index 3 must be answered with an error, not with a document.
    EXPECT_NE(send("core", "getd", D::objectSpecifier(fourCharCode("docu"), fourCharCode("indx"), D::integer(3), D())).errorNumber(), 0);
}

TEST_F(ProgramWiringTest, OpensFromOutsideComeAfterTheReplyAndAnOpenWithoutFilesShowsTheFrontWindow)
{
    start();
    // A start without files may create an untitled document; its count is the baseline for the
    // check below.
    const size_t untitled = program->delegate().documents().documents().size();
    const QString handed = dir.write(QStringLiteral("handed.txt"), "from a later start\n");

    const AppleEvent reply = send("aevt", "odoc", D::list({D::text(handed)}));
    EXPECT_EQ(reply.errorNumber(), 0);
    // The open is deferred, so the count is unchanged when the reply comes back.
    EXPECT_EQ(program->delegate().documents().documents().size(), untitled) << "opened before the sender had its answer";
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowOf(handed) != nullptr; }, 10000));
    QWidget* window = windowOf(handed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
    WindowTracker::shared().makeKeyAndOrderFront(window);
    EXPECT_EQ(nameOfDocument(1), QStringLiteral("handed.txt"));

    // An open still queued when the program goes opens nothing.
    send("aevt", "odoc", D::list({D::text(dir.write(QStringLiteral("late.txt"), "late\n"))}));
    // The second open is still queued when the program is destroyed; processing events afterwards
    // lets it run into a program that no longer exists.
    program.reset();
    QApplication::processEvents();
}

TEST_F(ProgramWiringTest, AStartWithoutFilesBringsTheFrontWindowUp)
{
    const QString notes = dir.write(QStringLiteral("notes.txt"), "text\n");
    start({notes});
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowOf(notes) != nullptr; }, 10000));
    QWidget* window = windowOf(notes);
    window->hide();
    // "rapp" is the reopen event a later start without files sends; it must show the hidden window
    // and create no document.
    EXPECT_EQ(send("aevt", "rapp").errorNumber(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
    EXPECT_EQ(program->delegate().documents().documents().size(), 1u) << "no untitled document for a start without files";
}

TEST_F(ProgramWiringTest, AScriptsQuitAsksAboutUnsavedChangesAsTheMenuDoes)
{
    const QString notes = dir.write(QStringLiteral("notes.txt"), "saved\n");
    start({notes});
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowOf(notes) != nullptr; }, 10000));
    ASSERT_EQ(send("core", "setd", documentProperty(1, "PCnt"), {{fourCharCode("data"), D::text(QStringLiteral("not saved\n"))}})
                  .errorNumber(), 0);
    ASSERT_TRUE(ProgramWiring::scriptDocuments().front()->isDocumentEdited());
    EXPECT_TRUE(program->sessionEnd().watchesSignals());

    // Queues the answer for button index 2, which the check below confirms is labelled 保存しない, so
    // the edit is discarded.
    alerts.enqueueAnswer(2);  // 保存しない
    QTimer guard;
    guard.setSingleShot(true);
    // If the quit never ends the loop, the guard ends it after 20 seconds with code 7, which fails
    // the check on exec().
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(20000);
    // Sent from inside the running loop, so the quit has an event loop to end.
    QTimer::singleShot(0, qApp, [this] { send("aevt", "quit"); });
    EXPECT_EQ(QApplication::exec(), 0) << "the quit ended the event loop";
    guard.stop();
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].buttons.value(2), QStringLiteral("保存しない"));
    // Declining to save leaves the file with its old text.
    EXPECT_EQ(test::readFile(notes), QByteArray("saved\n"));
}

}  // namespace
