// Where scripts meet the rest of the program: the front document, commands that change nothing,
// the undo names the Edit menu shows, the window's controls after a scripted setting, the
// console, comments on plain text, the application's own properties and the runner's label.
#include "app/DocumentStacking.h"
#include "document/KoriDocument.h"
#include "editor/EditorTextView.h"
#include "platform/events/AppleEventManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/MenuModel.h"
#include "platform/ui/MiddleTruncatingLabel.h"
#include "platform/ui/WindowTracker.h"
#include "scripting/objects/ScriptEventDispatcher.h"
#include "scripting/text/ScriptErrors.h"
#include "scripting/console/ScriptConsole.h"
#include "scripting/console/ScriptOutputView.h"
#include "support/WindowFixture.h"
#include "support/ScriptEvent.h"

#include <QCheckBox>
#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace korimado;
using D = EventDescriptor;

namespace {

// Builds a specifier for a document by index inside the application, the empty container. As the
// first test shows, 1 is the front window and -1 the back one.
D documentAt(qint64 index)
{
    return D::objectSpecifier(fourCharCode("docu"), fourCharCode("indx"), D::integer(index), D());
}

// Wraps a property code in a specifier whose container is from. Passing D() as from addresses the
// application itself, as the name and version test does.
D propertyOf(const char* code, const D& from)
{
    return D::objectSpecifier(fourCharCode("prop"), fourCharCode("prop"), D::typeCode(korimado::code(QString::fromLatin1(code))), from);
}

// After SetUp, third.txt is in front, second.txt is in the middle and work.txt is at the back. The
// vectors keep opening order, so index 0 is work.txt, not the front document.
class ScriptFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"work.txt", "second.txt", "third.txt"}) {
            documents.push_back(test::readFileDocument(dir, QString::fromLatin1(name), "alpha\nbeta\n"));
            windows.push_back(&test::openDocumentWindow(*documents.back()));
            // Opened in this order, each in front of the ones before.
            WindowTracker::shared().makeKeyAndOrderFront(windows.back()->windowForSheet());
        }
        // A fatal assertion in SetUp ends the fixture early, and gtest then skips the test body,
        // so no test runs without a dispatcher.
        const auto dictionary = ScriptingDictionary::load(Bundle::main().path(QStringLiteral("Korimado"), QStringLiteral("sdef")));
        ASSERT_TRUE(dictionary);
        // The callback builds the front-to-back order from the live windows each time it runs.
        // That is why bringing work.txt forward in mid-test changes what document 1 resolves to.
        dispatcher = std::make_unique<ScriptEventDispatcher>(*dictionary, [this] {
            std::vector<Document*> open;
            for (const auto& document : documents)
                open.push_back(document.get());
            return DocumentStacking::frontToBack(open);
        });
        dispatcher->install(manager);
    }

    // Dispatches synchronously through the fixture's own manager and returns the reply. An
    // errorNumber of 0 is what these tests treat as success.
    AppleEvent send(const char* eventClass, const char* id, const D& direct = D(), std::vector<D::Item> params = {})
    {
        return manager.dispatch(test::scriptEvent(eventClass, id, direct, std::move(params)));
    }

    // Falls back to an empty string when the reply has no direct object or no text. A failed
    // lookup then fails the comparison with the expected name instead of dereferencing nothing.
    QString nameOf(const D& document)
    {
        const AppleEvent reply = send("core", "getd", propertyOf("pnam", document));
        return reply.directObject() ? reply.directObject()->toText().value_or(QString()) : QString();
    }

    KoriDocument& work() const { return *documents[0]; }
    KoriDocument& third() const { return *documents[2]; }
    // i indexes windows in opening order, so editorOf(2) is third.txt's editor whatever the
    // stacking is.
    EditorTextView& editorOf(size_t i) const { return *windows[i]->textView(); }

    test::TempDir dir;
    std::vector<std::unique_ptr<KoriDocument>> documents;
    // The pointers come from openDocumentWindow and are not owned here.
    std::vector<EditorWindowController*> windows;
    AppleEventManager manager;
    // Declared after manager, so it is destroyed first, before the manager it was installed into.
    std::unique_ptr<ScriptEventDispatcher> dispatcher;
};

}  // namespace

TEST_F(ScriptFaultsTest, DocumentOneAndUntargetedCommandsMeanTheFrontWindow)
{
    EXPECT_EQ(nameOf(documentAt(1)), QStringLiteral("third.txt"));
    EXPECT_EQ(nameOf(documentAt(-1)), QStringLiteral("work.txt"));

    // With no direct object, the replace goes to document 1, the front third.txt. The back
    // work.txt keeps its text.
    const AppleEvent replaced = send("cEd1", "RPlc", D(),
                                     {{fourCharCode("tRgt"), D::text(QStringLiteral("beta"))},
                                      {fourCharCode("nWst"), D::text(QStringLiteral("gamma"))},
                                      {fourCharCode("aLl "), D::boolean(true)}});
    EXPECT_EQ(replaced.errorNumber(), 0);
    EXPECT_EQ(third().string(), QStringLiteral("alpha\ngamma\n"));
    EXPECT_EQ(work().string(), QStringLiteral("alpha\nbeta\n"));

    // The user brings the first window to the front: it is document 1 now.
    WindowTracker::shared().makeKeyAndOrderFront(windows[0]->windowForSheet());
    // Moving work.txt to the front pushes the old order down one place: third.txt becomes 2 and
    // second.txt becomes 3.
    EXPECT_EQ(nameOf(documentAt(1)), QStringLiteral("work.txt"));
    EXPECT_EQ(nameOf(documentAt(2)), QStringLiteral("third.txt"));
    EXPECT_EQ(nameOf(documentAt(3)), QStringLiteral("second.txt"));
    send("cEd1", "RPlc", D(), {{fourCharCode("tRgt"), D::text(QStringLiteral("alpha"))},
                               {fourCharCode("nWst"), D::text(QStringLiteral("A"))},
                               {fourCharCode("aLl "), D::boolean(true)}});
    EXPECT_EQ(work().string(), QStringLiteral("A\nbeta\n"));
}

TEST(DocumentStacking, WindowsNeverKeyComeAfterTheStackNewestFirstAndNoWindowLast)
{
    test::TempDir dir;
    auto none = test::readFileDocument(dir, QStringLiteral("none.txt"), "x");
    auto older = test::readFileDocument(dir, QStringLiteral("older.txt"), "x");
    auto newer = test::readFileDocument(dir, QStringLiteral("newer.txt"), "x");
    auto key = test::readFileDocument(dir, QStringLiteral("key.txt"), "x");
    test::openDocumentWindow(*older);
    test::openDocumentWindow(*newer);
    test::openDocumentWindow(*key);
    // Only key.txt's window is in the given stack. The other two windows exist but are not in it,
    // and none.txt has no window at all.
    const QList<QWidget*> stack{WindowController::sheetWindowOf(key->windowControllers())};
    const std::vector<KoriDocument*> order =
        DocumentStacking::frontToBack({none.get(), older.get(), newer.get(), key.get()}, stack);
    // The expected order follows in steps: key first because it is in the stack, then newer before
    // older because it opened later, and none last because it has no window.
    EXPECT_EQ(order, (std::vector<KoriDocument*>{key.get(), newer.get(), older.get(), none.get()}));
}

// A command that leaves the text as it was records no step and keeps a clean document clean,
// whichever road it takes: a selection transform, a line command, a format change.
TEST_F(ScriptFaultsTest, CommandsThatChangeNothingRecordNoStepAndLeaveTheDocumentClean)
{
    KoriDocument& document = third();
    UndoManager& undo = *editorOf(2).undoManager();
    const D selection = propertyOf("sele", documentAt(1));
    // Selects the whole text, 0 to 11, since "alpha\nbeta\n" is 5+1+4+1 characters. Setting the
    // selection must not itself mark the document edited.
    send("core", "setd", propertyOf("cRng", selection), {{fourCharCode("data"), D::list({D::integer(0), D::integer(11)})}});
    ASSERT_FALSE(document.isDocumentEdited());

    // Each no-op command is checked three ways at once: no undo step, still clean, and the text
    // unchanged. The label names which command failed.
    const auto unchanged = [&](const char* what) {
        EXPECT_FALSE(undo.canUndo()) << what;
        EXPECT_FALSE(document.isDocumentEdited()) << what;
        EXPECT_EQ(document.string(), QStringLiteral("alpha\nbeta\n")) << what;
    };
    EXPECT_EQ(send("cEd1", "CGcs", selection, {{fourCharCode("cStp"), D::enumerated(fourCharCode("cClw"))}}).errorNumber(), 0);
    unchanged("lower case of lower-case text");
    EXPECT_EQ(send("cEd1", "UNml", selection, {{fourCharCode("uNft"), D::enumerated(fourCharCode("cNfc"))}}).errorNumber(), 0);
    unchanged("NFC of ASCII");
    EXPECT_EQ(send("cEd1", "DlDp", selection).errorNumber(), 0);
    unchanged("no duplicate lines");
    // Sets the same line ending the file already has, so the format route must also see that
    // nothing changed.
    EXPECT_EQ(send("core", "setd", propertyOf("lnEd", documentAt(1)), {{fourCharCode("data"), D::text(QStringLiteral("LF"))}})
                  .errorNumber(),
              0);
    unchanged("the current line ending");
    EXPECT_EQ(send("cEd1", "Conv", documentAt(1), {{fourCharCode("nEnc"), D::text(QStringLiteral("UTF-8"))}}).errorNumber(), 0);
    unchanged("the current encoding");

    // A real change is still one step.
    send("cEd1", "CGcs", selection, {{fourCharCode("cStp"), D::enumerated(fourCharCode("cCup"))}});
    EXPECT_EQ(document.string(), QStringLiteral("ALPHA\nBETA\n"));
    EXPECT_TRUE(undo.canUndo());
    EXPECT_TRUE(document.isDocumentEdited());
}

// The Edit menu names the step it undoes or redoes, whoever made it.
TEST_F(ScriptFaultsTest, TheEditMenuNamesTheStepToUndoAndToRedo)
{
    EditorWindowController& window = *windows[2];
    // Validation rewrites these titles by adding the step's name in full-width parentheses. With
    // an empty undo stack, it leaves the bare titles.
    MenuItem undoItem(QStringLiteral("取り消す"), QStringLiteral("undo:"));
    MenuItem redoItem(QStringLiteral("やり直す"), QStringLiteral("redo:"));
    const auto validate = [&] {
        window.validate(undoItem);
        window.validate(redoItem);
    };
    validate();
    EXPECT_EQ(undoItem.title(), QStringLiteral("取り消す"));
    EXPECT_EQ(redoItem.title(), QStringLiteral("やり直す"));

    send("cEd1", "RPlc", documentAt(1), {{fourCharCode("tRgt"), D::text(QStringLiteral("beta"))},
                                         {fourCharCode("nWst"), D::text(QStringLiteral("B"))},
                                         {fourCharCode("aLl "), D::boolean(true)}});
    validate();
    EXPECT_EQ(undoItem.title(), QStringLiteral("取り消す（置換）"));
    // Setting the contents is named differently from the replace, so the menu shows the latest
    // step's own name.
    send("core", "setd", propertyOf("PCnt", documentAt(1)), {{fourCharCode("data"), D::text(QStringLiteral("new\n"))}});
    validate();
    EXPECT_EQ(undoItem.title(), QStringLiteral("取り消す（スクリプト）"));
    // Undoing the contents step moves its name to the redo item and puts the replace's name back
    // on the undo item.
    window.textView()->undoManager()->undo();
    validate();
    EXPECT_EQ(undoItem.title(), QStringLiteral("取り消す（置換）"));
    EXPECT_EQ(redoItem.title(), QStringLiteral("やり直す（スクリプト）"));

    window.textView()->setSelectedRange({0, 0});
    window.textView()->insertText(QStringLiteral("x"));
    // Closing the typing group makes the x its own step. The new edit also clears the redo stack,
    // so the redo title goes back to bare.
    window.textView()->breakUndoCoalescing();
    validate();
    EXPECT_EQ(undoItem.title(), QStringLiteral("取り消す（入力）"));
    EXPECT_EQ(redoItem.title(), QStringLiteral("やり直す"));
}

TEST_F(ScriptFaultsTest, AScriptedWrapSettingIsShownByTheToolbarBox)
{
    EditorWindowController& window = *windows[2];
    const D wraps = propertyOf("wrAp", documentAt(1));
    // The values alternate and repeat, so a toolbar box that followed only the first scripted
    // change would fail later rounds.
    for (const bool on : {true, false, true, false}) {
        send("core", "setd", wraps, {{fourCharCode("data"), D::boolean(on)}});
        EXPECT_EQ(window.toolbarWrap()->isChecked(), on);
        EXPECT_EQ(window.textView()->wrapsLines(), on);
    }
}

TEST_F(ScriptFaultsTest, WriteToConsoleWritesAnyValueAndMissingTextAsAnEmptyLine)
{
    ScriptOutputView& console = *ScriptConsole::shared().text();
    // The console is shared by the whole process, so it is cleared first and the comparison sees
    // only this test's writes.
    console.setText(QString());
    EXPECT_EQ(send("cEd1", "cnsl", D::integer(42)).errorNumber(), 0);
    EXPECT_EQ(send("cEd1", "cnsl", D::list({D::integer(1), D::text(QStringLiteral("二")), D::boolean(true)})).errorNumber(), 0);
    EXPECT_EQ(send("cEd1", "cnsl", D::real(2.5)).errorNumber(), 0);
    // With no direct object, the command still succeeds and writes an empty line, the "\n\n" in
    // the expected text.
    EXPECT_EQ(send("cEd1", "cnsl").errorNumber(), 0);
    EXPECT_EQ(send("cEd1", "cnsl", D::text(QStringLiteral("文字"))).errorNumber(), 0);
    // Each value ends in a newline. A list is written in braces with its text items quoted, and
    // bare text is written without quotes.
    EXPECT_EQ(console.text(), QStringLiteral("42\n{1, \"二\", true}\n2.5\n\n文字\n"));
    // Closes the shared console window this test made appear, so later tests do not start with it
    // open.
    ScriptConsole::shared().window()->close();
}

// Plain text has no comments: both commands exist, have nothing to do, and succeed.
TEST_F(ScriptFaultsTest, CommentCommandsOnPlainTextSucceedDoingNothing)
{
    const D selection = propertyOf("sele", documentAt(1));
    // Both ids run on the same selection. The reply must carry neither an error number nor an
    // error string.
    for (const char* id : {"CmOt", "UnCm"}) {
        const AppleEvent reply = send("cEd1", id, selection);
        EXPECT_EQ(reply.errorNumber(), 0) << id;
        EXPECT_TRUE(reply.errorString().isEmpty()) << id;
    }
    EXPECT_EQ(third().string(), QStringLiteral("alpha\nbeta\n"));
    EXPECT_FALSE(third().isDocumentEdited());
}

TEST_F(ScriptFaultsTest, TheApplicationsNameAndVersionAreReadable)
{
    const AppleEvent name = send("core", "getd", propertyOf("pnam", D()));
    ASSERT_EQ(name.errorNumber(), 0);
    EXPECT_EQ(name.directObject()->toText(), QCoreApplication::applicationName());
    const AppleEvent version = send("core", "getd", propertyOf("vers", D()));
    ASSERT_EQ(version.errorNumber(), 0);
    EXPECT_EQ(version.directObject()->toText(), QCoreApplication::applicationVersion());
    // The version can be read but not set. The setting is refused with readOnly, not ignored.
    EXPECT_EQ(send("core", "setd", propertyOf("vers", D()), {{fourCharCode("data"), D::text(QStringLiteral("9"))}}).errorNumber(),
              ScriptErrors::readOnly);
    // An unknown property code on the application is reported as noSuchObject rather than as an
    // empty value.
    EXPECT_EQ(send("core", "getd", propertyOf("zzzz", D())).errorNumber(), ScriptErrors::noSuchObject);
}

TEST(MiddleTruncatingLabel, CutsInTheMiddleAndShowsALineBreakOnTheOneLine)
{
    MiddleTruncatingLabel label;
    label.show();
    // The path holds a line break and 60 x characters, long enough to need cutting at 150 pixels
    // but not at 6000.
    const QString path = QStringLiteral("/home/user/first\nsecond/") + QString(60, u'x') + QStringLiteral("/run.sh");
    label.setText(path);
    label.resize(6000, 30);
    EXPECT_EQ(label.text(), path);
    // text() keeps the real newline, while shownText() shows it as ⏎ so the label stays on one
    // line.
    EXPECT_EQ(label.shownText(), QString(path).replace(u'\n', u'⏎'));

    // At this width the middle is cut. The start and the file name stay, with an ellipsis between
    // them.
    label.resize(150, 30);
    const QString shown = label.shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("run.sh"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u'…')) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u'\n'));
}

// The console's time is the medium style: hours, minutes and seconds, without the long style's words.
TEST(ScriptConsoleTime, IsTheMediumTimeStyle)
{
    // The hour has no leading zero, while minutes and seconds are always two digits: 9:06:04.
    EXPECT_EQ(ScriptConsole::timestamp(QTime(9, 6, 4)), QStringLiteral("9:06:04"));
    EXPECT_EQ(ScriptConsole::timestamp(QTime(23, 59, 0)), QStringLiteral("23:59:00"));
}
