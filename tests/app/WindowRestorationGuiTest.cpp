// What a quit keeps of the open windows and what the next start brings back of it.
#include "support/AppFixture.h"
#include "support/TestSupport.h"

#include "editor/EditorTextView.h"
#include "platform/documents/SessionRecord.h"
#include "platform/ui/WindowTabGroup.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace korimado::test {
namespace {

// Each test starts and ends with no session record file and no autosave folder, so what one test's
// quit keeps never reaches another test's start.
class WindowRestorationTest : public AppFixture {
protected:
    // The record is removed after the base fixture's own setup, so the first start() of every test
    // finds nothing to bring back.
    void SetUp() override
    {
        AppFixture::SetUp();
        forget();
    }
    // This clears again after the base teardown, so whatever the test's last quit or window close
    // wrote is gone before the next test.
    void TearDown() override
    {
        AppFixture::TearDown();
        forget();
    }

    // Neither call fails when its target is already absent, and their results are ignored, so
    // forget() can run on a clean state.
    static void forget()
    {
        QFile::remove(SessionRecord::path());
        QDir(Document::autosaveFolder()).removeRecursively();
    }

    // A start as main() makes it: files first, then the rest of launching.
    void start(const QStringList& files = {})
    {
        // The program name comes first and the files follow, as argv would be at a real start.
        launch(QStringList{QStringLiteral("korimado")} + files);
        // Files are handed over before applicationDidFinishLaunching. A start with files then
        // opens only those files, as the second test expects, while an empty list lets the kept
        // windows come back.
        delegate->openFiles(files);
        delegate->applicationDidFinishLaunching();
        // Opening runs through the event loop, so this spins until the delegate reports no file
        // still pending.
        ASSERT_TRUE(spinUntil([&] { return delegate->pendingFileCount() == 0; }));
    }

    // Quits as the menu does and ends the delegate as main() does; the exit status of the loop.
    int quit()
    {
        // If the terminate action never ends the loop, this guard ends it with 7 after 20 seconds.
        // A hang then shows as a status other than 0 instead of blocking the run.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        guard.start(20000);
        // A zero-delay timer sends the terminate: action from inside the loop that exec() starts
        // next, as a menu choice would be.
        QTimer::singleShot(0, qApp, [] { ActionDispatcher::shared().sendAction(QStringLiteral("terminate:"), nullptr, nullptr); });
        // The return value is what the quit path passed to exit: 0 for a normal quit, 7 when the
        // guard fired.
        const int status = QApplication::exec();
        // The delegate ends the way main() ends it. Posted DeferredDelete events are then
        // delivered, so objects scheduled with deleteLater are destroyed before any later start().
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return status;
    }

    // This returns the first window controller of the first document whose fileURL equals path
    // exactly. Documents without a window are skipped, and the result is null when the controller
    // is not an EditorWindowController.
    EditorWindowController* windowFor(const QString& path) const
    {
        for (Document* document : delegate->documents().documents())
            if (document->fileURL() == path && !document->windowControllers().empty())
                return dynamic_cast<EditorWindowController*>(document->windowControllers().front().get());
        return nullptr;
    }

    // An untitled document is one with an empty fileURL. If there are several, the first in the
    // delegate's list wins.
    EditorWindowController* untitledWindow() const
    {
        for (Document* document : delegate->documents().documents())
            if (document->fileURL().isEmpty() && !document->windowControllers().empty())
                return dynamic_cast<EditorWindowController*>(document->windowControllers().front().get());
        return nullptr;
    }
};

// A record must survive a JSON round trip and a file round trip unchanged, and any input that is
// not a record must read as empty.
TEST(SessionRecord, ReadsBackWhatItWroteAndIgnoresWhatIsNotARecord)
{
    SessionRecord record;
    // The fields are positional. The file window has a path and no autosave name, the untitled one
    // an autosave name and no path, and state values are typed qint64.
    SessionWindow file{QStringLiteral("/tmp/a b.txt"), {}, {{QStringLiteral("kori.mode"), DefaultsValue(qint64(0))}}, false, true, {}};
    SessionWindow untitled{{}, QStringLiteral("0f3c"), {{QStringLiteral("kori.selection.location"), DefaultsValue(qint64(4))}}, true, false, {}};
    SessionWindow placed = file;
    // A negative x and both non-default Shown modes must come back exactly.
    placed.geometry = SessionGeometry{QRect(-1200, 40, 900, 600), SessionGeometry::Shown::maximized};
    untitled.geometry = SessionGeometry{QRect(10, 20, 700, 500), SessionGeometry::Shown::fullScreen};
    // The frames are a list of lists: one frame with a single window and one with two, so the
    // order inside a frame is compared as well.
    record.frames = {{file}, {placed, untitled}};
    EXPECT_EQ(SessionRecord::fromJson(record.toJson()), record);

    TempDir dir;
    // The "kept" folder does not exist yet, so write() has to create it.
    const QString path = dir.file(QStringLiteral("kept/session.json"));
    ErrorInfo error;
    ASSERT_TRUE(record.write(&error, path)) << error.description.toStdString();
    EXPECT_EQ(SessionRecord::read(path), record);
    // The group and other read bits must both be clear on the written file.
    EXPECT_EQ((QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther)).toInt(), 0) << "names of the user's files";
    // A file that does not exist reads as an empty optional, not as an empty record.
    EXPECT_FALSE(SessionRecord::read(dir.file(QStringLiteral("none.json"))));

    // Each of these must be refused whole: empty or cut-off JSON, a wrong root, a missing or other
    // version, frames that are not arrays of arrays, autosave names with path parts, and state
    // entries the reader does not accept.
    const char* damaged[] = {
        "",
        "{\"version\":1,\"frames\":[[{\"file\":\"/a\"}]]",         // cut off
        "[]",
        "{\"version\":2,\"frames\":[]}",                            // a later layout
        "{\"frames\":[]}",
        "{\"version\":1,\"frames\":{}}",
        "{\"version\":1,\"frames\":[{\"file\":\"/a\"}]}",           // a window where a frame goes
        "{\"version\":1,\"frames\":[[{\"autosave\":\"../x\"}]]}",   // a path, not a name
        "{\"version\":1,\"frames\":[[{\"autosave\":\"..\"}]]}",
        "{\"version\":1,\"frames\":[[{\"state\":{\"type\":\"int\",\"value\":1}}]]}",
        "{\"version\":1,\"frames\":[[{\"state\":{\"type\":\"dictionary\",\"value\":{\"k\":3}}}]]}",
    };
    // The offending JSON is streamed with each failure, so a case that is wrongly accepted is easy
    // to find.
    for (const char* json : damaged) EXPECT_FALSE(SessionRecord::fromJson(QByteArray(json))) << json;

    // A place that cannot be a window's is forgotten, the window kept, as in a record written
    // before places were kept.
    const char* absurd[] = {
        "null", "[0,0,800,600]", "{\"x\":0,\"y\":0,\"width\":0,\"height\":600}",
        "{\"x\":10,\"y\":10,\"width\":-800,\"height\":600}", "{\"x\":99999999999,\"y\":0,\"width\":800,\"height\":600}",
        "{\"x\":\"NaN\",\"y\":0,\"width\":800,\"height\":600}", "{\"x\":1e400,\"y\":0,\"width\":800.5,\"height\":600}",
    };
    // Each geometry sits in an otherwise valid record. The read must succeed with the window's
    // path intact and only its geometry dropped. The cases are a non-object, a zero or negative
    // size, an x beyond range, a string, and a number beyond double range.
    for (const char* geometry : absurd) {
        const auto read = SessionRecord::fromJson(QByteArray("{\"version\":1,\"frames\":[[{\"file\":\"/a\",\"geometry\":") + geometry + "}]]}");
        // This is an ASSERT, not an EXPECT, so the next line never dereferences an empty optional.
        ASSERT_TRUE(read && read->frames.at(0).at(0).fileURL == u"/a") << geometry;
        EXPECT_FALSE(read->frames.at(0).at(0).geometry) << geometry;
    }
}

TEST_F(WindowRestorationTest, AQuitKeepsTheWindowsAndAStartWithoutFilesBringsThemBack)
{
    TempDir dir;
    // gone.txt is deleted between the quit and the next start, while the record still names it.
    const QString notes = dir.write(QStringLiteral("notes.txt"), "first line\nsecond line\n");
    const QString readme = dir.write(QStringLiteral("readme.md"), "# title\n\nbody text\n");
    const QString gone = dir.write(QStringLiteral("gone.txt"), "soon gone\n");
    // At this start there is neither a record nor a file argument.
    start();
    // The first start had nothing to bring back: one untitled window.
    ASSERT_EQ(delegate->documents().documents().size(), 1u);
    untitledWindow()->textView()->insertText(QStringLiteral("下書き、未保存"));
    // TextRange is {location, length}, so this selects three characters of the seven-character
    // draft.
    untitledWindow()->textView()->setSelectedRange({2, 3});
    delegate->openFiles({notes, readme, gone});
    // gone is opened last, so waiting for its window also covers the other two.
    ASSERT_TRUE(spinUntil([&] { return delegate->pendingFileCount() == 0 && windowFor(gone); }));
    windowFor(notes)->setMode(EditorWindowController::Mode::edit);
    windowFor(notes)->textView()->setSelectedRange({6, 4});
    windowFor(readme)->setMode(EditorWindowController::Mode::preview);
    // readme joins notes' tab group, making three frames out of four windows: the tab group, gone
    // and the untitled draft.
    ASSERT_TRUE(WindowTabGroup::addTabbedWindow(windowFor(notes)->window(), windowFor(readme)->window(),
                                                WindowTabGroup::Ordering::above));
    WindowTabGroup::groupOf(windowFor(notes)->window())->selectWindow(windowFor(readme)->window());
    // readme is made the selected tab and gone the key window, so the record has to keep tab order
    // and tab selection separately from window order.
    WindowTracker::shared().makeKeyAndOrderFront(windowFor(gone)->window());

    // 0 means the terminate action ended the loop, not the guard's 7.
    EXPECT_EQ(quit(), 0);
    // An alert here would mean the unsaved draft prompted at quit.
    EXPECT_TRUE(alerts.shown().isEmpty()) << "the untitled text went to its autosave unasked";
    const std::optional<SessionRecord> kept = SessionRecord::read();
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->frames.size(), 3u);
    QFile::remove(gone);

    start();
    EXPECT_TRUE(alerts.shown().isEmpty()) << "a gone file is skipped without a word, nothing is offered";
    // Three documents come back: notes, readme and the draft. The deleted file is dropped.
    ASSERT_EQ(delegate->documents().documents().size(), 3u);
    EditorWindowController* restoredNotes = windowFor(notes);
    EditorWindowController* restoredReadme = windowFor(readme);
    EditorWindowController* untitled = untitledWindow();
    ASSERT_TRUE(restoredNotes && restoredReadme && untitled);
    EXPECT_EQ(restoredNotes->mode(), EditorWindowController::Mode::edit);
    EXPECT_EQ(restoredNotes->textView()->selectedRange(), (TextRange{6, 4}));
    EXPECT_EQ(restoredReadme->mode(), EditorWindowController::Mode::preview);
    // Its text never paints, hidden: the preview must not wait for that.
    EXPECT_TRUE(spinUntil([&] { return restoredReadme->renderCount() > 0; }, 30000)) << "the preview was drawn";
    const auto tabs = WindowTabGroup::tabbedWindows(restoredNotes->window());
    ASSERT_TRUE(tabs);
    EXPECT_EQ(*tabs, (QList<QWidget*>{restoredNotes->window(), restoredReadme->window()}));
    EXPECT_EQ(WindowTabGroup::groupOf(restoredNotes->window())->selectedWindow(), restoredReadme->window());
    // The draft must come back as a window of its own, not tabbed with others.
    EXPECT_FALSE(WindowTabGroup::tabbedWindows(untitled->window()) && WindowTabGroup::tabbedWindows(untitled->window())->size() > 1);

    // The static_cast relies on the untitled document being a KoriDocument.
    auto* draft = static_cast<KoriDocument*>(untitled->document());
    EXPECT_EQ(draft->string(), QStringLiteral("下書き、未保存"));
    // The draft is still marked edited, so its text is still unsaved, only kept in its autosave.
    EXPECT_TRUE(draft->isDocumentEdited());
    EXPECT_FALSE(draft->isFolderDocument());
    EXPECT_EQ(untitled->textView()->selectedRange(), (TextRange{2, 3}));

    // The second opening of a file still saves; the typing replaces the restored selection.
    restoredNotes->textView()->insertText(QStringLiteral("edited"));
    // The restored selection {6, 4} covers "line" in "first line". Typing replaces it, giving
    // "first edited", and saving proves the reopened document still writes to its file.
    EXPECT_TRUE(restoredNotes->document()->saveDocument());
    EXPECT_EQ(readFile(notes), QByteArray("first edited\nsecond line\n"));

    // Quitting again keeps the draft once more, in the same autosave.
    EXPECT_EQ(quit(), 0);
    EXPECT_TRUE(alerts.shown().isEmpty());
    // Exactly one autosave folder means the second quit reused the draft's autosave instead of
    // adding another.
    EXPECT_EQ(QDir(Document::autosaveFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(WindowRestorationTest, AStartWithFilesOpensThoseOnlyAndLeavesTheKeptWindows)
{
    TempDir dir;
    const QString notes = dir.write(QStringLiteral("notes.txt"), "notes\n");
    const QString other = dir.write(QStringLiteral("other.txt"), "other\n");
    start();
    // The kept draft and notes make up the first session's record.
    untitledWindow()->textView()->insertText(QStringLiteral("kept draft"));
    delegate->openFiles({notes});
    ASSERT_TRUE(spinUntil([&] { return windowFor(notes) != nullptr; }));
    EXPECT_EQ(quit(), 0);
    // These bytes are compared after the next quit, to show that a start with files leaves the
    // record untouched.
    const QByteArray kept = readFile(SessionRecord::path());
    ASSERT_FALSE(kept.isEmpty());

    // With a file argument only that file opens: no kept window returns and no untitled window is
    // made.
    start({other});
    EXPECT_TRUE(alerts.shown().isEmpty()) << "the kept draft is not offered as a crash's leftover";
    ASSERT_EQ(delegate->documents().documents().size(), 1u);
    EXPECT_NE(windowFor(other), nullptr);
    // An untitled document of this start is asked about as before.
    openWindow()->textView()->insertText(QStringLiteral("asked"));
    // This queued answer is used by the one alert the quit shows for the untitled document made
    // during this start.
    alerts.enqueueAnswer(2);  // 保存しない
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(alerts.shown().size(), 1);
    // A byte-identical record shows the quit neither rewrote nor dropped the first session's
    // windows.
    EXPECT_EQ(readFile(SessionRecord::path()), kept);

    // A plain start after that brings back the first session: notes and the draft with its text.
    start();
    ASSERT_EQ(delegate->documents().documents().size(), 2u);
    EXPECT_NE(windowFor(notes), nullptr);
    ASSERT_NE(untitledWindow(), nullptr);
    EXPECT_EQ(static_cast<KoriDocument*>(untitledWindow()->document())->string(), QStringLiteral("kept draft"));
}

TEST_F(WindowRestorationTest, ADamagedRecordBringsBackNothingAndClosingTheLastWindowKeepsIt)
{
    TempDir dir;
    const QString notes = dir.write(QStringLiteral("notes.txt"), "notes\n");
    // The record's folder may not exist yet. The JSON written into it is cut off inside the first
    // window.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(SessionRecord::path()).path()));
    QFile damaged(SessionRecord::path());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"version\":1,\"frames\":[[{\"file\":");
    damaged.close();
    // The damaged record is met silently: no alert, and the start behaves as if nothing was kept.
    start();
    EXPECT_TRUE(alerts.shown().isEmpty());
    ASSERT_EQ(delegate->documents().documents().size(), 1u);
    EXPECT_NE(untitledWindow(), nullptr) << "a start as if nothing was kept";

    delegate->openFiles({notes});
    ASSERT_TRUE(spinUntil([&] { return windowFor(notes) != nullptr; }));
    windowFor(notes)->textView()->setSelectedRange({2, 1});
    // Closing the untitled window leaves notes as the last window, once the document list is down
    // to one.
    untitledWindow()->window()->close();
    ASSERT_TRUE(spinUntil([&] { return delegate->documents().documents().size() == 1; }));
    QWidget* last = windowFor(notes)->window();
    // The same 10-second guard as quit() turns a hang into status 7.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(10000);
    // The close runs inside the loop, so exec() returns only if closing the last window ends the
    // program.
    QTimer::singleShot(0, last, [last] { last->close(); });
    EXPECT_EQ(QApplication::exec(), 0) << "the last window closed: the program ends";
    // The delegate is ended as quit() ends it, before the next start.
    delegate.reset();

    // The record written when the last window closed brings notes back with its selection {2, 1}.
    start();
    ASSERT_EQ(delegate->documents().documents().size(), 1u);
    ASSERT_NE(windowFor(notes), nullptr);
    EXPECT_EQ(windowFor(notes)->textView()->selectedRange(), (TextRange{2, 1}));
}

}  // namespace
}  // namespace korimado::test
