#include "document/KoriDocument.h"
#include "document/KoriDocumentController.h"
#include "platform/documents/FileIO.h"
#include "platform/documents/KeptCopies.h"
#include "platform/documents/SavePoints.h"
#include "platform/foundation/MainQueue.h"
#include "scripting/objects/ScriptableDocument.h"
#include "KoriDocumentTestSupport.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "platform/ui/ScriptedFilePanels.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/WindowController.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstring>

using namespace korimado;
using korimado::test::TempDir;

namespace {

class CountingWindow : public WindowController {
public:
    int shown = 0;
    void showWindow() override { ++shown; }
};

struct Fixture {
    UserDefaults defaults;
    ScriptedAlertPresenter alerts;
    ScriptedFilePanels panels;
    KoriDocumentController controller{&defaults};
    Fixture()
    {
        controller.setAlertPresenter(&alerts);
        controller.setFilePanels(&panels);
        KoriDocument::setWindowControllerFactory([](KoriDocument&) { return std::make_unique<CountingWindow>(); });
    }
    ~Fixture() { KoriDocument::setWindowControllerFactory({}); }
};

CountingWindow* window(Document* document)
{
    return static_cast<CountingWindow*>(document->windowControllers().at(0).get());
}

}  // namespace

TEST(KoriDocumentControllerGuiTest, OpensFoldersAsFolderDocumentsOnce)
{
    Fixture f;
    TempDir dir;
    QDir().mkpath(dir.file("project"));
    Document* first = nullptr;
    f.controller.openDocument(dir.file("project"), true, [&](Document* d, bool alreadyOpen, auto error) {
        first = d;
        EXPECT_FALSE(alreadyOpen);
        EXPECT_FALSE(error);
    });
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<KoriDocument*>(first)->rootDirectory(), dir.file("project"));
    EXPECT_TRUE(first->fileURL().isEmpty());
    EXPECT_EQ(window(first)->windowTitle(), "project");
    EXPECT_EQ(window(first)->shown, 1);
    EXPECT_EQ(f.controller.recentDocumentURLs(), QStringList{dir.file("project")});

    // Another spelling of the same folder finds the same document and shows it again.
    f.controller.openDocument(dir.path() + "/./project/", true, [&](Document* d, bool alreadyOpen, auto) {
        EXPECT_EQ(d, first);
        EXPECT_TRUE(alreadyOpen);
    });
    EXPECT_EQ(window(first)->shown, 2);
    EXPECT_EQ(f.controller.documents().size(), 1u);
}

// A large file is read and decoded while the events are served: one of them opening the same file
// meanwhile leaves one document, and a file that cannot be decoded fails as a small one does.
TEST(KoriDocumentControllerGuiTest, ALargeFileIsReadWhileTheEventsAreServed)
{
    Fixture f;
    TempDir dir;
    QString text;
    while (text.size() <= KoriDocument::preparedSaveLength) text += QStringLiteral("大きな file の行\n");
    const QString path = dir.write("large.txt", text.toUtf8());
    const QString broken = dir.write("broken.txt", QByteArray(int(KoriDocument::preparedSaveLength), '\0'));

    Document* meanwhile = nullptr;
    bool servedDuringTheRead = false;
    MainQueue::async([&] {
        servedDuringTheRead = true;
        f.controller.openDocument(path, true, [&](Document* d, bool, auto) { meanwhile = d; });
    });
    Document* first = nullptr;
    bool alreadyOpen = true;
    f.controller.openDocument(path, true, [&](Document* d, bool already, auto) {
        first = d;
        alreadyOpen = already;
    });
    EXPECT_TRUE(servedDuringTheRead);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, meanwhile);
    EXPECT_TRUE(alreadyOpen) << "the one opened meanwhile is the file's document";
    EXPECT_EQ(f.controller.documents().size(), 1u);
    EXPECT_EQ(static_cast<KoriDocument*>(first)->string(), text);
    EXPECT_FALSE(first->isDocumentEdited());

    std::optional<ErrorInfo> failure;
    f.controller.openDocument(broken, true, [&](Document* d, bool, std::optional<ErrorInfo> error) {
        EXPECT_EQ(d, nullptr);
        failure = error;
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->description, "“broken.txt”を開けませんでした。");
    EXPECT_EQ(f.controller.documents().size(), 1u);
}

TEST(KoriDocumentControllerGuiTest, OpenPanelTakesFilesAndFoldersAndPresentsErrors)
{
    Fixture f;
    TempDir dir;
    const QString text = dir.write("a.txt", "hello\n");
    const QString binary = dir.write("b.txt", QByteArray("\0\0", 2));
    f.panels.enqueueOpen({true, {text, binary}, -1});
    f.controller.openDocument();

    ASSERT_EQ(f.panels.openPanels().size(), 1);
    const OpenPanelOptions& options = f.panels.openPanels()[0];
    EXPECT_TRUE(options.canChooseFiles && options.canChooseDirectories && options.allowsMultipleSelection);
    EXPECT_EQ(options.prompt, "開く");
    ASSERT_EQ(f.controller.documents().size(), 1u);
    auto* document = static_cast<KoriDocument*>(f.controller.documents()[0]);
    EXPECT_EQ(document->storage().string(), "hello\n");
    EXPECT_EQ(document->fileType(), "public.plain-text");
    // Of several files opened at once, the alert names the one that failed.
    ASSERT_EQ(f.alerts.shown().size(), 1);
    EXPECT_EQ(f.alerts.shown()[0].messageText, "“b.txt”を開けませんでした。");
    EXPECT_EQ(f.alerts.shown()[0].informativeText, "文字コードを判定できません。「文字コードを指定して開く」を使ってください。");
}

TEST(KoriDocumentControllerGuiTest, OpensWithAChosenEncoding)
{
    Fixture f;
    TempDir dir;
    const QString path = dir.write("sjis.txt", "\x93\xfa\x96\x7b\n");  // 日本 in Shift JIS

    f.panels.enqueueOpen({true, {path}, 3});  // "Shift JIS"
    f.controller.openWithEncoding();
    const OpenPanelOptions& options = f.panels.openPanels().at(0);
    EXPECT_FALSE(options.canChooseDirectories);
    EXPECT_FALSE(options.allowsMultipleSelection);
    EXPECT_EQ(options.message, "ファイルの文字コードを指定してください。");
    ASSERT_TRUE(options.accessory);
    EXPECT_EQ(options.accessory->items.size(), 20);
    EXPECT_EQ(options.accessory->items.first(), "UTF-8");
    EXPECT_EQ(options.accessory->selectedIndex, 0);
    EXPECT_EQ(options.accessory->accessibilityLabel, "開く文字コード");
    EXPECT_EQ(options.accessory->size, QSize(220, 28));

    ASSERT_EQ(f.controller.documents().size(), 1u);
    auto* document = static_cast<KoriDocument*>(f.controller.documents()[0]);
    EXPECT_EQ(document->storage().string(), "日本\n");
    EXPECT_EQ(document->forcedEncoding(), TextEncoding(TextEncoding::shiftJIS));
    EXPECT_EQ(document->fileURL(), path);
    EXPECT_EQ(window(document)->shown, 1);

    // Already open: only shown again, the new choice is not applied.
    f.panels.enqueueOpen({true, {path}, 4});
    f.controller.openWithEncoding();
    EXPECT_EQ(f.controller.documents().size(), 1u);
    EXPECT_EQ(document->forcedEncoding(), TextEncoding(TextEncoding::shiftJIS));
    EXPECT_EQ(window(document)->shown, 2);

    // A failed read is presented and leaves no document.
    const QString bad = dir.write("bad.txt", "\xEF\xBB\xBFmarked");
    f.panels.enqueueOpen({true, {bad}, 1});  // UTF-16 LE against a UTF-8 mark
    f.controller.openWithEncoding();
    EXPECT_EQ(f.controller.documents().size(), 1u);
    ASSERT_EQ(f.alerts.shown().size(), 1);
    EXPECT_EQ(f.alerts.shown()[0].messageText, "“bad.txt”を開けませんでした。");
}


namespace {

struct CutOff {};

void stopHalfWritten(const char* point)
{
    if (std::strcmp(point, "in-place-half-written") == 0) throw CutOff{};
}

// A save in place of path that stops halfway, as a crash would: the copy and record stay.
void cutOffSave(const QString& path, const QByteArray& data)
{
    savePointListener().store(stopHalfWritten);
    try {
        writeFileSafely(path, data);
        ADD_FAILURE() << "the save was not stopped";
    } catch (const CutOff&) {
    }
    savePointListener().store(nullptr);
}

}  // namespace

TEST(KoriDocumentControllerGuiTest, OffersTheOldTextBackWhenTheLastSaveInPlaceWasCutOff)
{
    Fixture f;
    TempDir dir;
    const QString file = dir.write("a.txt", "old text, long enough\n");
    const QString other = dir.file("b.txt");
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
    cutOffSave(file, "NEW\n");

    // Opened as it is, through its other name (the default): the mixture is shown, the copy stays.
    f.alerts.enqueueAnswer(0);
    Document* opened = nullptr;
    f.controller.openDocument(other, true, [&](Document* d, bool, auto) { opened = d; });
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(static_cast<KoriDocument*>(opened)->string(), "NEd ");
    ASSERT_EQ(f.alerts.shown().size(), 1);
    const Alert& asked = f.alerts.shown()[0];
    EXPECT_EQ(asked.messageText, "“b.txt”の前回の保存は途中で止まりました。内容が保存前と保存後の混ざったものになっている可能性があります。");
    // Only the user's file is named, never the program's copy.
    EXPECT_TRUE(
        asked.informativeText.startsWith("保存前の内容を“b.txt”と同じフォルダに隠しファイルとして残してあります。"));
    EXPECT_FALSE(asked.informativeText.contains(".korimado-"));
    EXPECT_EQ(asked.buttons, (QStringList{"このまま開く", "保存前の内容に戻す", "開かない"}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);

    // Not opened: nothing changes. Then given back: the old text, whole, and nothing left over.
    f.alerts.enqueueAnswer(2);
    f.controller.openDocument(file, true, [&](Document* d, bool, auto error) {
        EXPECT_EQ(d, nullptr);
        EXPECT_TRUE(error && error->isUserCancelled());
    });
    f.alerts.enqueueAnswer(1);
    f.controller.openDocument(file, true, [&](Document* d, bool, auto) { opened = d; });
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(static_cast<KoriDocument*>(opened)->string(), "old text, long enough\n");
    EXPECT_EQ(f.alerts.shown().size(), 3);
    EXPECT_EQ(korimado::test::readFile(other), "old text, long enough\n");
    // The mixture it held is kept beside it, in case it was wanted after all.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 3);
    EXPECT_EQ(left.mid(1), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(korimado::test::readFile(dir.file(left[0])), "NEd ");
}

TEST(KoriDocumentControllerGuiTest, OnlyTheDocumentThatKeptACutOffMixtureRemovesTheOldTextWithItsSave)
{
    Fixture f;
    const QByteArray old = "old text, long enough\n";
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "saved by the document that was asked" : "saved as from another document");
        TempDir dir;
        const QString file = dir.write("a.txt", old);
        const QString other = dir.file("b.txt");
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
        cutOffSave(file, "NEW\n");
        ASSERT_TRUE(interruptedSave(file));

        KoriDocument* saver = nullptr;
        ErrorInfo error;
        if (answered) {
            f.alerts.enqueueAnswer(0);
            f.controller.openDocument(other, false, [&](Document* d, bool, auto) { saver = static_cast<KoriDocument*>(d); });
            ASSERT_NE(saver, nullptr);
            korimado::test::typeText(*saver, 0, "typed ");
            ASSERT_TRUE(korimado::test::saveDocument(*saver, &error)) << error.description.toStdString();
        } else {
            saver = static_cast<KoriDocument*>(f.controller.openUntitledDocumentAndDisplay(false));
            ASSERT_NE(saver, nullptr);
            korimado::test::typeText(*saver, 0, "another text\n");
            ASSERT_TRUE(saver->saveToURL(file, KoriDocument::plainTextType, Document::SaveOperation::saveAs, &error))
                << error.description.toStdString();
        }
        const QByteArray saved = korimado::test::readFile(other);
        EXPECT_NE(saved, old);
        EXPECT_FALSE(interruptedSave(file));
        const QStringList hidden = QDir(dir.path()).entryList({".korimado-*"}, QDir::Files | QDir::Hidden);
        if (answered) {
            EXPECT_EQ(hidden, QStringList());
        } else {
            ASSERT_EQ(hidden.size(), 1);
            EXPECT_EQ(korimado::test::readFile(dir.file(hidden[0])), old);
        }
        saver->close();
    }
}

namespace {

// Answers each alert with the first of its buttons named in answers, whatever their order.
class AnsweringPresenter : public AlertPresenter {
public:
    QStringList answers;
    QList<Alert> shown;
    int runModal(const Alert& alert) override
    {
        shown.append(alert);
        for (const QString& answer : answers) {
            if (alert.buttons.contains(answer)) return int(alert.buttons.indexOf(answer));
        }
        return 0;
    }
    qsizetype cutOffQuestions() const
    {
        return std::count_if(shown.begin(), shown.end(),
                             [](const Alert& a) { return a.messageText.contains("前回の保存は途中で止まりました"); });
    }
};

}  // namespace

TEST(KoriDocumentControllerGuiTest, EveryRoadThatReadsAFileAsksAboutACutOffSaveOrLeavesItUnread)
{
    UserDefaults defaults;
    AnsweringPresenter alerts;
    ScriptedFilePanels panels;
    KoriDocumentController controller{&defaults};
    controller.setAlertPresenter(&alerts);
    controller.setFilePanels(&panels);
    KoriDocument::setWindowControllerFactory([](KoriDocument&) { return std::make_unique<CountingWindow>(); });
    TempDir dir;
    const QString old = "old text, long enough\n";
    const QString file = dir.write("a.txt", old.toUtf8());
    const QString other = dir.file("b.txt");
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);

    // Before the cut: a whole file opens with no question, and a session killed leaves an autosave
    // of the other name.
    QDir(Document::autosaveFolder()).removeRecursively();
    {
        UserDefaults killedDefaults;
        KoriDocumentController killed{&killedDefaults};
        killed.setAlertPresenter(&alerts);
        Document* opened = nullptr;
        killed.openDocument(other, false, [&](Document* d, bool, auto) { opened = d; });
        ASSERT_NE(opened, nullptr);
        korimado::test::typeText(*static_cast<KoriDocument*>(opened), 0, "typed ");
        ASSERT_TRUE(opened->autosave(nullptr));
    }
    KoriDocument* held = nullptr;
    controller.openDocument(file, false, [&](Document* d, bool, auto) { held = static_cast<KoriDocument*>(d); });
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(alerts.shown.size(), 0);

    // Another program's save through the other name is cut off.
    cutOffSave(other, "NEW\n");
    const QByteArray mixed = korimado::test::readFile(file);
    ASSERT_NE(mixed, old.toUtf8());
    ASSERT_TRUE(interruptedSave(file));

    // Nobody to ask: the reload keeps the window's text and marks it changed outside; a script's
    // reading in another encoding fails and says why.
    held->inspectExternalFile();
    EXPECT_EQ(held->string(), old);
    EXPECT_TRUE(held->hasExternalChanges());
    ScriptCommand command(QStringLiteral("reinterpret"), std::nullopt,
                          {{QStringLiteral("newEncoding"), EventDescriptor::text(QStringLiteral("UTF-8"))}});
    EXPECT_FALSE(ScriptableDocument(held).reinterpret(command));
    EXPECT_TRUE(command.errorString().contains("前回の保存は途中で止まったため、読み込みませんでした")) << command.errorString().toStdString();
    EXPECT_EQ(held->string(), old);
    EXPECT_EQ(alerts.shown.size(), 0);
    // Its save is refused as a conflict: the old bytes' copy stays.
    ErrorInfo error;
    EXPECT_FALSE(korimado::test::saveDocument(*held, &error));
    EXPECT_TRUE(interruptedSave(file));

    // With someone to ask, each road asks first; declined, nothing is read and no error shows.
    alerts.answers = {"開かない"};
    EXPECT_FALSE(held->revertDocumentToSaved());
    EXPECT_EQ(held->string(), old);
    panels.enqueueOpen({true, {other}, 0});
    controller.openWithEncoding();
    EXPECT_EQ(controller.documents().size(), 1u);
    EXPECT_EQ(alerts.cutOffQuestions(), 2);
    EXPECT_EQ(alerts.shown.size(), 2);

    // The autosave comes back over it untitled, its text whole, the file unread and untouched.
    alerts.answers = {"復元", "開かない"};
    const std::vector<Document*> restored = controller.offerAutosavedDocuments(false);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(alerts.cutOffQuestions(), 3);
    EXPECT_TRUE(restored[0]->fileURL().isEmpty());
    EXPECT_EQ(static_cast<KoriDocument*>(restored[0])->string(), "typed " + old);
    EXPECT_EQ(korimado::test::readFile(file), mixed);

    // Opened as it is in a chosen encoding: the mixed text, and the copy is kept still.
    alerts.answers = {"このまま開く"};
    panels.enqueueOpen({true, {other}, 0});
    controller.openWithEncoding();
    ASSERT_EQ(controller.documents().size(), 3u);
    EXPECT_EQ(static_cast<KoriDocument*>(controller.documents().back())->string(), QString::fromUtf8(mixed));
    EXPECT_EQ(alerts.cutOffQuestions(), 4);
    EXPECT_TRUE(interruptedSave(file));
    KoriDocument::setWindowControllerFactory({});
    QDir(Document::autosaveFolder()).removeRecursively();
}
