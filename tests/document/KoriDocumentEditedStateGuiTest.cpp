// The edited state follows undo steps, not the notifications inside one step.
#include "document/KoriDocument.h"
#include "document/LineEnding.h"
#include "platform/text/TextView.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UndoManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace korimado;
using korimado::test::TempDir;

namespace {

struct EditedDocument {
    TempDir dir;
    KoriDocument document;
    TextView view;

    EditedDocument()
    {
        const QString path = dir.write("notes.txt", "hello\n");
        EXPECT_TRUE(document.readFromURL(path, KoriDocument::plainTextType, nullptr));
        document.setFileURL(path);
        view.setTextStorage(document.sharedStorage());
        view.setUndoManager(document.undoManager());
    }

    void type(const QString& text)
    {
        for (const QChar c : text) view.insertText(QString(c));
        document.undoManager()->closeAutomaticGroup();
    }
};

}  // namespace

TEST(KoriDocumentEditedState, UndoingATypingRunLeavesTheDocumentClean)
{
    EditedDocument d;
    d.view.setSelectedRange({5, 0});
    d.type("abc");
    EXPECT_TRUE(d.document.isDocumentEdited());
    d.document.undoManager()->undo();
    EXPECT_EQ(d.document.storage().string(), "hello\n");
    EXPECT_FALSE(d.document.isDocumentEdited());
    d.document.undoManager()->redo();
    EXPECT_TRUE(d.document.isDocumentEdited());
}

TEST(KoriDocumentEditedState, TypingOnAfterSavingIsAChangeOfItsOwn)
{
    EditedDocument d;
    d.view.setSelectedRange({5, 0});
    d.type("ab");
    ASSERT_TRUE(d.document.saveDocument());
    EXPECT_FALSE(d.document.isDocumentEdited());

    // Typing on must mark the document again, and undoing it must stop at what was saved.
    d.type("c");
    EXPECT_TRUE(d.document.isDocumentEdited());
    d.document.undoManager()->undo();
    EXPECT_EQ(d.document.storage().string(), "helloab\n");
    EXPECT_FALSE(d.document.isDocumentEdited());

    // Undoing past the save leaves text that differs from the file: edited.
    d.document.undoManager()->undo();
    EXPECT_EQ(d.document.storage().string(), "hello\n");
    EXPECT_TRUE(d.document.isDocumentEdited());
}

TEST(KoriDocumentEditedState, TheSavePointIsReachedByUndoAndRedoButNeverAfterANewEdit)
{
    EditedDocument d;
    UndoManager& undo = *d.document.undoManager();
    d.view.setSelectedRange({5, 0});
    d.type("a");
    d.view.breakUndoCoalescing();
    d.type("b");
    ASSERT_TRUE(d.document.saveDocument());
    EXPECT_FALSE(d.document.isDocumentEdited());

    // Away from the save point and back, in both directions.
    undo.undo();
    EXPECT_TRUE(d.document.isDocumentEdited());
    undo.redo();
    EXPECT_FALSE(d.document.isDocumentEdited()) << "redo back to what was saved";
    undo.undo();
    undo.undo();
    EXPECT_EQ(d.document.storage().string(), "hello\n");
    EXPECT_TRUE(d.document.isDocumentEdited()) << "the file holds \"ab\"";

    // A new edit after undoing past the save point: no step leads back to it any more, though
    // counting done and undone would call it clean.
    d.type("x");
    EXPECT_TRUE(d.document.isDocumentEdited());
    undo.undo();
    EXPECT_EQ(d.document.storage().string(), "hello\n");
    EXPECT_TRUE(d.document.isDocumentEdited());

    // A format change is a step like any other: undoing it comes back.
    ASSERT_TRUE(d.document.saveDocument());
    TextFormat format = d.document.format();
    format.lineEnding = LineEnding::crlf;
    d.document.changeFormat(format);
    EXPECT_TRUE(d.document.isDocumentEdited());
    undo.undo();
    EXPECT_FALSE(d.document.isDocumentEdited());
}

// A large text is encoded for saving while the window answers: a key typed meanwhile stays, is not
// written and leaves the document edited, to be autosaved and saved next; a second save given
// meanwhile does nothing.
TEST(KoriDocumentEditedState, KeysTypedWhileALargeTextIsEncodedForSavingStayUnsaved)
{
    QString text;
    while (text.size() <= KoriDocument::preparedSaveLength) text += QStringLiteral("りんご apple ｶﾀｶﾅ 漢字の行\n");
    TempDir dir;
    const QString path = dir.write("large.txt", text.toUtf8());
    KoriDocument document;
    ASSERT_TRUE(document.readFromURL(path, KoriDocument::plainTextType, nullptr));
    document.setFileURL(path);
    TextView view;
    view.setTextStorage(document.sharedStorage());
    view.setUndoManager(document.undoManager());
    UndoManager& undo = *document.undoManager();
    const auto type = [&](qsizetype at, const QString& text) {
        view.setSelectedRange({at, 0});
        view.insertText(text);
        undo.closeAutomaticGroup();
    };
    type(document.storage().length(), QStringLiteral("末"));
    const QString saved = document.string();

    bool typedMeanwhile = false;
    bool secondSaveRefused = false;
    MainQueue::async([&] {
        type(0, QStringLiteral("k"));
        typedMeanwhile = true;
        ErrorInfo error;
        secondSaveRefused = !document.saveToURL(path, KoriDocument::plainTextType, Document::SaveOperation::save, &error)
                            && error.isUserCancelled();
    });
    // Saved as another file: nothing to compare first, the key comes while the text is encoded.
    const QString other = dir.file("other.txt");
    ErrorInfo error;
    ASSERT_TRUE(document.saveToURL(other, KoriDocument::plainTextType, Document::SaveOperation::saveAs, &error));
    EXPECT_TRUE(typedMeanwhile) << "the key came while the text was encoded";
    EXPECT_TRUE(secondSaveRefused);
    EXPECT_EQ(test::readFile(other), saved.toUtf8()) << "the text as the save found it";
    EXPECT_EQ(document.string(), QStringLiteral("k") + saved);
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_TRUE(document.hasUnautosavedChanges());

    // The save point is the text written: undoing the key reaches it.
    undo.undo();
    EXPECT_FALSE(document.isDocumentEdited());
    undo.redo();
    EXPECT_TRUE(document.isDocumentEdited());
    ASSERT_TRUE(document.saveDocument());
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_EQ(test::readFile(other), (QStringLiteral("k") + saved).toUtf8());
    EXPECT_EQ(test::readFile(path), text.toUtf8());
}
