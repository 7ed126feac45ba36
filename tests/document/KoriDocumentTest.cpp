/*
 * Exercises the text document end to end: reading and saving bytes in every encoding, keeping
 * unedited bytes exact, keeping the line index and revision in step with edits, changing encoding
 * and line ending through the undo history, refusing to overwrite a file another program changed,
 * following the file on disk, autosaving, and files the system generates. A RecordingWindow,
 * attached through addWindowController, stands in for the editor and records each callback the
 * document makes, so tests can count reloads, text changes and format changes. overwrite imitates
 * another program by truncating and rewriting a file with a modification time pushed ahead. Its
 * counter is shared by every call in the run, so each rewrite gets a later time than the one
 * before.
 */
#include "document/KoriDocument.h"
#include "document/KoriDocumentWindow.h"
#include "document/TextCodec.h"
#include "platform/documents/GeneratedFiles.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/LineStarts.h"
#include "platform/ui/WindowController.h"
#include "KoriDocumentTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

using namespace korimado;
using korimado::test::TempDir;
using korimado::test::readFile;
using korimado::test::openDocument;
using korimado::test::saveDocument;
using korimado::test::typeText;

namespace {

// Stands in for an editor window: records what the document tells it and holds one selection.
class RecordingWindow : public WindowController, public KoriDocumentWindow {
public:
    // Only checked as being at least one, since how many reloads a read causes is not fixed by
    // these tests.
    int reloads = 0;
    int textChanges = 0;
    int formatChanges = 0;
    QString status;
    // Returned as the active selection and replaced by restoreEditorSelection, so a test sets it
    // before a reload and reads back what the document restored.
    EditorSelection selection;

    void reloadDocument() override { ++reloads; }
    void documentTextDidChange(const TextStorageEdit&) override { ++textChanges; }
    void documentFormatDidChange() override { ++formatChanges; }
    void setPreviewStatus(const QString& message) override { status = message; }
    EditorSelection activeEditorSelection() const override { return selection; }
    void restoreEditorSelection(const EditorSelection& restored) override { selection = restored; }
};

// Rewrites a file in place, as an editor that truncates and writes would. Each rewrite gets a
// later modification time, so that two within one clock tick still differ.
void overwrite(const QString& path, const QByteArray& bytes)
{
    // Static, so it keeps growing across every call in every test; no two rewrites in the run
    // share a modification time, even within one clock tick.
    static int seconds = 0;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    // Set after the write, because the write itself stamps the current time, which could equal the
    // time the document recorded at open.
    file.setFileTime(QDateTime::currentDateTime().addSecs(++seconds), QFileDevice::FileModificationTime);
}

// Each case returns text its encodings can all represent, so encoding the sample never fails;
// every encoding not listed falls to the default, which mixes ASCII, CJK and an emoji.
QString sampleFor(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::shiftJIS:
    case TextEncoding::eucJP:
    case TextEncoding::iso2022JP:
    case TextEncoding::shiftJIS2004: return QStringLiteral("日本語のテキスト\nかな カナ\n");
    case TextEncoding::gb18030: return QStringLiteral("中文文本\n");
    case TextEncoding::big5: return QStringLiteral("繁體中文\n");
    case TextEncoding::eucKR: return QStringLiteral("한국어 텍스트\n");
    case TextEncoding::ascii: return QStringLiteral("plain ascii\r\n");
    case TextEncoding::latin2: return QStringLiteral("Łódź\n");
    case TextEncoding::windows1250: return QStringLiteral("Český\n");
    case TextEncoding::windows1251: return QStringLiteral("Привет\n");
    case TextEncoding::latin9: return QStringLiteral("prix 5 €\n");
    case TextEncoding::latin1:
    case TextEncoding::windows1252:
    case TextEncoding::macRoman: return QStringLiteral("café crème\n");
    default: return QStringLiteral("Unicode 日本語 😀\n");
    }
}

}  // namespace

TEST(KoriDocumentTest, ReadsEveryEncodingWithAndWithoutMarkAndSavesTheSameBytes)
{
    TempDir dir;
    for (const TextEncoding encoding : TextEncoding::allCases()) {
        for (const bool bom : {false, true}) {
            if (bom && !encoding.supportsBOM()) continue;
            SCOPED_TRACE(encoding.rawValue().toStdString() + (bom ? " with mark" : ""));
            const QString text = sampleFor(encoding);
            // Always LF and never mixed; only the mark flag varies, so the loop covers each
            // encoding with and without a mark.
            const QByteArray bytes = TextCodec::encode(text, TextFormat{encoding, bom, LineEnding::lf, false});
            const QString path = dir.write(encoding.rawValue() + (bom ? "-bom" : "") + ".txt", bytes);
            // A mark names its encoding; without one only UTF-8 is found without being told.
            const bool detectable = bom || encoding == TextEncoding::utf8;
            auto document = openDocument(path, detectable ? std::nullopt : std::optional<TextEncoding>(encoding));
            ASSERT_TRUE(document);
            EXPECT_EQ(document->storage().string(), text);
            EXPECT_EQ(document->format().encoding, encoding);
            EXPECT_EQ(document->format().bom, bom);
            // Opening a fresh document moves its revision from 0 to 1, as
            // TypesNamesAndLayoutThreshold checks for the unopened one.
            EXPECT_EQ(document->revision(), 1u);
            ErrorInfo error;
            ASSERT_TRUE(saveDocument(*document, &error)) << error.description.toStdString();
            // Nothing was edited, so the save must write back exactly the bytes that were read.
            EXPECT_EQ(readFile(path), bytes);
        }
    }
}

TEST(KoriDocumentTest, UneditedDocumentKeepsOddBytesExactly)
{
    TempDir dir;
    // A mark, three kinds of line ending and a lone CR at the end.
    const QByteArray bytes = "\xEF\xBB\xBF" "one\r\ntwo\nthree\rfour\r";
    const QString path = dir.write("odd.txt", bytes);
    auto document = openDocument(path);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->format().mixedLineEndings);
    // CRLF is expected even though a lone CR appears twice and CRLF only once, so the count of
    // each ending does not decide the reported one.
    EXPECT_EQ(document->format().lineEnding, LineEnding::crlf);
    // Four line breaks give five lines; the last is the empty line after the final CR.
    EXPECT_EQ(document->lines()->lineCount(), 5);
    ASSERT_TRUE(saveDocument(*document));
    EXPECT_EQ(readFile(path), bytes);

    // An edit undone leaves the text as read: the bytes stay exact.
    typeText(*document, 0, "x");
    // Deletes the typed "x" at offset 0, so the text equals what was read again although edits
    // happened.
    document->storage().replaceCharacters(TextRange{0, 1}, QString());
    ASSERT_TRUE(saveDocument(*document));
    EXPECT_EQ(readFile(path), bytes);

    // A real edit encodes afresh, keeping the mark and the endings as they stand in the text.
    typeText(*document, 0, "x");
    ASSERT_TRUE(saveDocument(*document));
    // The edit lands after the mark, and the three kinds of ending are kept as they are rather
    // than unified to CRLF.
    EXPECT_EQ(readFile(path), QByteArray("\xEF\xBB\xBF" "xone\r\ntwo\nthree\rfour\r"));
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST(KoriDocumentTest, BytesAFreshEncodingWouldChangeSurviveAnUneditedSave)
{
    TempDir dir;
    // A requested encoding is decoded without the exact re-encoding test: keep the bytes as read.
    const QByteArray bytes = "abc\x81\x60" "def\n";
    const QString path = dir.write("sjis.txt", bytes);
    auto document = openDocument(path, TextEncoding::shiftJIS);
    ASSERT_TRUE(document);
    // No edit happened, so the file must come back byte for byte even though the encoding was
    // requested rather than detected.
    ASSERT_TRUE(saveDocument(*document));
    EXPECT_EQ(readFile(path), bytes);
}

TEST(KoriDocumentTest, EditsKeepLineIndexAndRevisionInStep)
{
    TempDir dir;
    auto document = openDocument(dir.write("a.txt", "a\nb\nc"));
    ASSERT_TRUE(document);
    // The cast is sound because the object handed over is a RecordingWindow; the document keeps
    // ownership.
    auto* window = static_cast<RecordingWindow*>(document->addWindowController(std::make_unique<RecordingWindow>()));
    const auto before = document->revision();

    typeText(*document, 1, "\n");
    EXPECT_EQ(document->revision(), before + 1);
    // Inserting "\n" at offset 1 of "a\nb\nc" gives "a\n\nb\nc": lines start at 0, after the two
    // breaks at 2 and 3, and after the break at 4, so at 5.
    EXPECT_EQ(document->lines()->starts(), (std::vector<qsizetype>{0, 2, 3, 5}));
    EXPECT_EQ(window->textChanges, 1);

    // Marks an attribute change only; it moves neither the revision nor the text-change count.
    document->storage().editedAttributes(TextRange{0, 2});
    EXPECT_EQ(document->revision(), before + 1);
    EXPECT_EQ(window->textChanges, 1);

    // Several edits in one transaction are one change.
    document->storage().beginEditing();
    // Applied in order: "\r" at 0 makes "\ra\n\nb\nc", then "\n" at 1 makes "\r\na\n\nb\nc", so
    // the CR and LF become one CRLF break.
    document->storage().replaceCharacters(TextRange{0, 0}, "\r");
    document->storage().replaceCharacters(TextRange{1, 0}, "\n");
    document->storage().endEditing();
    EXPECT_EQ(document->revision(), before + 2);
    // Rather than hand-listing starts, the incremental index is compared with one built from
    // scratch over the whole string.
    EXPECT_EQ(document->lines()->starts(), LineStarts(document->storage().string()).starts());

    // A read replaces the text as one revision, without telling the windows of an edit.
    ASSERT_TRUE(document->readFromData("x\ny", KoriDocument::plainTextType, nullptr));
    EXPECT_EQ(document->revision(), before + 3);
    // The second count came from the transaction above; the read itself added no text change, only
    // a reload.
    EXPECT_EQ(window->textChanges, 2);
    EXPECT_GE(window->reloads, 1);
    EXPECT_EQ(document->lines()->starts(), (std::vector<qsizetype>{0, 2}));
}

TEST(KoriDocumentTest, TypesNamesAndLayoutThreshold)
{
    KoriDocument document;
    // No file yet, so the extension falls back to "txt".
    EXPECT_EQ(document.fileNameExtension(KoriDocument::plainTextType, Document::SaveOperation::save), "txt");
    EXPECT_EQ(document.displayName(), "名称未設定");
    EXPECT_EQ(document.format(), TextFormat{});
    EXPECT_EQ(document.revision(), 0u);
    EXPECT_TRUE(document.hasUndoManager());
    EXPECT_TRUE(KoriDocument::isNativeType("public.svg-image"));
    EXPECT_FALSE(KoriDocument::isNativeType("public.data"));
    EXPECT_EQ(document.writableTypes(), QStringList{"public.plain-text"});

    TempDir dir;
    auto markdown = openDocument(dir.write("notes.md", "# hi\n"));
    ASSERT_TRUE(markdown);
    // A file's own extension is offered for saving, not the plain-text default.
    EXPECT_EQ(markdown->fileNameExtension(KoriDocument::plainTextType, Document::SaveOperation::save), "md");
    // A hidden file's leading dot starts no extension; the last dot of a name does.
    for (const auto& [name, extension] : {std::pair{".bashrc", "txt"}, {"archive.tar.gz", "gz"}, {"notes.", "txt"}}) {
        auto other = openDocument(dir.write(name, "x\n"));
        ASSERT_TRUE(other);
        // "notes." ends in an empty suffix, which also falls back to "txt".
        EXPECT_EQ(other->fileNameExtension(KoriDocument::plainTextType, Document::SaveOperation::save), extension) << name;
    }
}

TEST(KoriDocumentTest, ReadFailuresLeaveTheDocumentAsItWas)
{
    TempDir dir;
    auto document = openDocument(dir.write("a.txt", "keep"));
    ASSERT_TRUE(document);
    const auto revision = document->revision();

    ErrorInfo error;
    // The embedded NUL byte defeats detection; the length 3 is passed so the array keeps the bytes
    // after it.
    EXPECT_FALSE(document->readFromData(QByteArray("a\0b", 3), KoriDocument::plainTextType, &error));
    EXPECT_EQ(error.description, "文字コードを判定できません。「文字コードを指定して開く」を使ってください。");
    EXPECT_EQ(document->storage().string(), "keep");
    EXPECT_EQ(document->revision(), revision);

    // The size limit is tested before a single byte is read (a sparse file costs nothing).
    const QString big = dir.file("big.txt");
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A sparse file one byte over the limit, so the refusal can only come from the size check.
    ASSERT_TRUE(file.resize(KoriDocument::maximumFileSize + 1));
    file.close();
    EXPECT_FALSE(document->readFromURL(big, KoriDocument::plainTextType, &error));
    EXPECT_EQ(error.description, "この版で開けるファイルは64 MiBまでです。");
    EXPECT_EQ(document->storage().string(), "keep");
}

TEST(KoriDocumentTest, ChangingFormatEncodesAfreshAndRefusesWhatCannotBeHeld)
{
    TempDir dir;
    // "é" in UTF-8 is the two bytes C3 A9, which detection reads as UTF-8.
    const QString path = dir.write("a.txt", "caf\xC3\xA9\n");
    auto document = openDocument(path);
    ASSERT_TRUE(document);
    auto* window = static_cast<RecordingWindow*>(document->addWindowController(std::make_unique<RecordingWindow>()));

    TextFormat ascii = document->format();
    ascii.encoding = TextEncoding::ascii;
    // changeFormat reports an unrepresentable character by throwing, not by a return value.
    try {
        document->changeFormat(ascii);
        ADD_FAILURE() << "US-ASCII cannot hold é";
    } catch (const CodecError& error) {
        EXPECT_EQ(error.kind(), CodecError::unrepresentable);
        EXPECT_EQ(error.errorDescription(),
                  "US-ASCIIでは保存できない文字があります。UTF-8へ変更してください。ファイルは変更していません。");
    }
    EXPECT_EQ(document->format().encoding, TextEncoding::utf8);
    // A refused change leaves both the format and the edited state as they were.
    EXPECT_FALSE(document->isDocumentEdited());

    TextFormat latin1 = document->format();
    latin1.encoding = TextEncoding::latin1;
    document->changeFormat(latin1);
    // A format change is its own named undo step and marks the document edited.
    EXPECT_EQ(document->undoManager()->undoActionName(), "文字コードを変更");
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(window->formatChanges, 1);
    ASSERT_TRUE(saveDocument(*document));
    // In Latin-1 "é" is the single byte E9, so re-encoding shortened the file by one byte.
    EXPECT_EQ(readFile(path), QByteArray("caf\xE9\n"));
}

TEST(KoriDocumentTest, UndoOfFormatChangeRestoresEvenWhenTheTextNoLongerFits)
{
    KoriDocument document;
    // No file: the text is set directly into storage.
    document.storage().setString("abc");
    TextFormat latin1;
    latin1.encoding = TextEncoding::latin1;
    document.changeFormat(latin1);
    // Closing the group makes each format change a separate undo step.
    document.undoManager()->closeAutomaticGroup();
    TextFormat utf8;
    // A default TextFormat carries UTF-8, the encoding the final check expects after both undos.
    document.changeFormat(utf8);
    document.undoManager()->closeAutomaticGroup();

    // Text that latin-1 cannot hold arrives without an undo step of its own.
    document.undoManager()->disableUndoRegistration();
    // With registration disabled the insertion leaves no undo step, so the undos below meet only
    // the two format steps.
    document.storage().replaceCharacters(TextRange{3, 0}, "日本");
    document.undoManager()->enableUndoRegistration();

    ASSERT_TRUE(document.undoManager()->canUndo());
    // Undo puts Latin-1 back although "日本" can no longer be encoded in it; restoring the format is
    // not refused like changeFormat.
    document.undoManager()->undo();
    EXPECT_EQ(document.format().encoding, TextEncoding::latin1);
    ASSERT_TRUE(document.undoManager()->canRedo());
    document.undoManager()->redo();
    EXPECT_EQ(document.format().encoding, TextEncoding::utf8);
    document.undoManager()->undo();
    document.undoManager()->undo();
    EXPECT_EQ(document.format().encoding, TextEncoding::utf8);  // the format read first
    // The unregistered insertion is still there, so undoing both format steps does not return to a
    // clean state.
    EXPECT_TRUE(document.isDocumentEdited()) << "the text still holds characters nobody undid";
}

// A conversion either leaves a document that can be saved or changes nothing; Shift JIS has no
// NEL, LS or PS. What it does change is one undo step of one piece per break.
TEST(KoriDocumentTest, ChangingTheLineEndingGivesASaveableDocumentOrChangesNothing)
{
    TempDir dir;
    // Breaks are CRLF, LF, CRLF, so the read format is flagged mixed.
    const QString text = QStringLiteral("日本語\r\nかな\nカナ\r\n");
    const QString path = dir.write("sjis.txt", TextCodec::encode(text, TextFormat{TextEncoding::shiftJIS, false, LineEnding::crlf, false}));
    auto document = openDocument(path, TextEncoding::shiftJIS);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->string(), text);
    const TextFormat read = document->format();
    ASSERT_TRUE(read.mixedLineEndings);

    for (LineEnding ending : {LineEnding::nel, LineEnding::ls, LineEnding::ps}) {
        try {
            document->changeLineEnding(ending);
            ADD_FAILURE() << "Shift JIS cannot hold " << ending.rawValue().toStdString();
        } catch (const CodecError& error) {
            EXPECT_EQ(error.kind(), CodecError::unrepresentable);
            EXPECT_EQ(error.encoding(), TextEncoding::shiftJIS);
        }
        EXPECT_EQ(document->string(), text);
        EXPECT_EQ(document->format(), read);
        EXPECT_FALSE(document->isDocumentEdited());
        // Each refusal leaves text, format, edited state and history untouched, so the next ending
        // starts from the same state.
        EXPECT_FALSE(document->undoManager()->canUndo());
    }

    // A later change the encoding can hold still goes through, and the result saves.
    ASSERT_TRUE(document->changeLineEnding(LineEnding::cr));
    EXPECT_EQ(document->string(), QStringLiteral("日本語\rかな\rカナ\r"));
    EXPECT_EQ(document->format().lineEnding, LineEnding::cr);
    EXPECT_FALSE(document->format().mixedLineEndings);
    // Three breaks are rewritten, one piece each, within a single step.
    EXPECT_EQ(document->storage().history().lastStepPieces(), 3);
    EXPECT_EQ(document->undoManager()->undoActionName(), KoriDocument::lineEndingActionName);
    ASSERT_TRUE(saveDocument(*document));
    // The saved bytes match a fresh encoding of the converted text, so the result really is
    // saveable.
    EXPECT_EQ(readFile(path), TextCodec::encode(document->string(), document->format()));

    // One undo gives back the text and the format as they were; redo converts again.
    document->undoManager()->undo();
    EXPECT_EQ(document->string(), text);
    EXPECT_EQ(document->format(), read);
    EXPECT_FALSE(document->undoManager()->canUndo());
    document->undoManager()->redo();
    EXPECT_EQ(document->string(), QStringLiteral("日本語\rかな\rカナ\r"));
    EXPECT_EQ(document->format().lineEnding, LineEnding::cr);

    // The redone step keeps its name; the ending the document already has is no change and
    // records no step: one undo still gives back the original.
    EXPECT_EQ(document->undoManager()->undoActionName(), KoriDocument::lineEndingActionName);
    // The document already uses CR, so this succeeds without recording a step and the top step is
    // still the conversion.
    ASSERT_TRUE(document->changeLineEnding(LineEnding::cr));
    EXPECT_EQ(document->undoManager()->undoActionName(), KoriDocument::lineEndingActionName);
    document->undoManager()->undo();
    EXPECT_EQ(document->string(), text);
    EXPECT_FALSE(document->undoManager()->canUndo());

    // A Unicode form holds every ending.
    KoriDocument unicode;
    // A document with no file starts in a Unicode encoding, which can hold LS.
    unicode.storage().setString(QStringLiteral("a\nb"));
    ASSERT_TRUE(unicode.changeLineEnding(LineEnding::ls));
    EXPECT_EQ(unicode.string(), QString::fromUtf16(u"a\u2028b"));
}

TEST(KoriDocumentTest, RefusesToOverwriteAFileChangedOnDisk)
{
    TempDir dir;
    const QString path = dir.write("a.txt", "original\n");
    auto document = openDocument(path);
    ASSERT_TRUE(document);
    typeText(*document, 0, "my ");

    // The first rewrite keeps the length and differs only in case, so a size check alone cannot
    // catch it; the second also changes the size.
    for (const QByteArray& theirs : {QByteArray("ORIGINAL\n"), QByteArray("longer content\n")}) {
        SCOPED_TRACE(theirs.toStdString());
        overwrite(path, theirs);
        ErrorInfo error;
        EXPECT_FALSE(saveDocument(*document, &error));
        EXPECT_EQ(error.domain, "Korimado");
        EXPECT_EQ(error.code, 409);
        EXPECT_EQ(error.description, "ファイルが外部で変更されています。上書きを中止しました。");
        EXPECT_EQ(error.recoverySuggestion, "再読み込みで外部の変更を確認するか、別名で保存してください。");
        EXPECT_TRUE(document->hasExternalChanges());
        // The refused save left the other program's bytes on disk.
        EXPECT_EQ(readFile(path), theirs);
    }

    // A copy goes anywhere and changes nothing of the document's own file state.
    const QString copy = dir.file("copy.txt");
    // saveTo writes a copy: the document keeps its file, its original bytes and its edited state.
    ASSERT_TRUE(document->saveToURL(copy, KoriDocument::plainTextType, Document::SaveOperation::saveTo, nullptr));
    EXPECT_EQ(readFile(copy), QByteArray("my original\n"));
    EXPECT_EQ(document->originalData(), QByteArray("original\n"));
    EXPECT_TRUE(document->isDocumentEdited());

    // Saving under another name succeeds and makes that file the document's.
    const QString other = dir.file("other.txt");
    ASSERT_TRUE(document->saveToURL(other, KoriDocument::plainTextType, Document::SaveOperation::saveAs, nullptr));
    EXPECT_EQ(document->fileURL(), other);
    EXPECT_FALSE(document->hasExternalChanges());
    EXPECT_FALSE(document->isDocumentEdited());
    // After saveAs the written bytes become the document's original data.
    EXPECT_EQ(document->originalData(), QByteArray("my original\n"));
}

TEST(KoriDocumentTest, AttributeOnlyChangesOnDiskAreNoConflict)
{
    TempDir dir;
    const QString path = dir.write("a.txt", "same\n");
    auto document = openDocument(path);
    ASSERT_TRUE(document);
    // The time changes but the bytes do not, which must not count as a conflict.
    overwrite(path, "same\n");  // new time, same bytes
    ::chmod(QFile::encodeName(path).constData(), 0600);
    typeText(*document, 0, "x");
    ASSERT_TRUE(saveDocument(*document));
    EXPECT_EQ(readFile(path), QByteArray("xsame\n"));
    // The safe write kept the permissions.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST(KoriDocumentTest, ComparesWithoutReadingWhenTheSizeAlreadyDiffers)
{
    TempDir dir;
    const QString path = dir.write("a.txt", "original\n");
    auto document = openDocument(path);
    ASSERT_TRUE(document);
    typeText(*document, 0, "x");
    // A pipe at the path has size 0: reading it would block for ever.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    ErrorInfo error;
    EXPECT_FALSE(saveDocument(*document, &error));
    EXPECT_EQ(error.code, 409);

    // Inspecting flags the change but keeps the edited text instead of reloading.
    document->inspectExternalFile();
    EXPECT_TRUE(document->hasExternalChanges());
    EXPECT_EQ(document->storage().string(), "xoriginal\n");
}

TEST(KoriDocumentTest, AFileDeletedByAnotherProgramIsWrittenAgain)
{
    TempDir dir;
    const QString path = dir.write("a.txt", "original\n");
    auto document = openDocument(path);
    ASSERT_TRUE(document);
    ASSERT_TRUE(QFile::remove(path));

    // A missing file counts as an external change.
    document->inspectExternalFile();
    EXPECT_TRUE(document->hasExternalChanges());

    ErrorInfo error;
    ASSERT_TRUE(saveDocument(*document, &error)) << error.description.toStdString();
    // The save recreates the deleted file from the document's text and clears the flag.
    EXPECT_EQ(readFile(path), QByteArray("original\n"));
    EXPECT_FALSE(document->hasExternalChanges());
}

// Writes the file once while the document reads it, as another program might.
class WriterDuringRead : public RecordingWindow {
public:
    QString path;
    QByteArray bytes;
    void reloadDocument() override
    {
        RecordingWindow::reloadDocument();
        // std::exchange empties path, so only the first reload rewrites the file and later reloads
        // leave it alone.
        if (!path.isEmpty()) overwrite(std::exchange(path, QString()), bytes);
    }
};

TEST(KoriDocumentTest, AChangeMadeWhileReadingIsNotMistakenForTheBytesRead)
{
    TempDir dir;
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "unedited");
        const QString path = dir.write(edited ? "b.txt" : "a.txt", "mine\n");
        KoriDocument document;
        auto* window = static_cast<WriterDuringRead*>(document.addWindowController(std::make_unique<WriterDuringRead>()));
        window->path = path;
        window->bytes = "theirs\n";
        // The read triggers reloadDocument, which rewrites the file after its bytes were taken;
        // the text still shows "mine".
        ASSERT_TRUE(document.readFromURL(path, KoriDocument::plainTextType, nullptr));
        document.setFileURL(path);
        ASSERT_EQ(document.storage().string(), "mine\n");

        if (!edited) {
            // The unedited document sees "theirs" as a real change and reloads it.
            document.inspectExternalFile();
            EXPECT_EQ(document.storage().string(), "theirs\n");
            continue;
        }
        typeText(document, 0, "x");
        ErrorInfo error;
        // The edited document must not treat "theirs" as the bytes it read, so its save is
        // refused.
        EXPECT_FALSE(saveDocument(document, &error));
        EXPECT_EQ(error.code, 409);
        EXPECT_EQ(readFile(path), QByteArray("theirs\n"));
    }
}

TEST(KoriDocumentTest, ExternalChangeReloadsAnUneditedDocumentKeepingSelections)
{
    TempDir dir;
    const QString path = dir.write("a.txt", "0123456789\n");
    auto document = openDocument(path);
    ASSERT_TRUE(document);
    auto* window = static_cast<RecordingWindow*>(document->addWindowController(std::make_unique<RecordingWindow>()));
    // Selection of the secondary editor at location 4 spanning 6 characters.
    window->selection = {true, TextRange{4, 6}};
    typeText(*document, 0, "x");
    // An undo step plus a cleared change count: unedited, yet with history, so the check below
    // shows a reload empties it.
    document->undoManager()->registerUndo([] {});
    document->updateChangeCount(Document::ChangeType::cleared);

    overwrite(path, "short");
    document->inspectExternalFile();

    EXPECT_EQ(document->storage().string(), "short");
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_FALSE(document->hasExternalChanges());
    EXPECT_TRUE(window->selection.secondaryEditor);
    // The range is cut to the new text: "short" has 5 characters, so from location 4 only 1
    // remains.
    EXPECT_EQ(window->selection.range, (TextRange{4, 1}));

    // Touched only: no reload.
    const auto revision = document->revision();
    overwrite(path, "short");
    document->inspectExternalFile();
    // Same bytes with a new time only: the revision stays, so no reload happened.
    EXPECT_EQ(document->revision(), revision);
}

TEST(KoriDocumentTest, ExternalChangeFlagsAnEditedDocumentAndKeepsItsText)
{
    TempDir dir;
    const QString path = dir.write("a.txt", "mine\n");
    auto document = openDocument(path);
    ASSERT_TRUE(document);
    auto* window = static_cast<RecordingWindow*>(document->addWindowController(std::make_unique<RecordingWindow>()));
    typeText(*document, 0, "edited ");

    overwrite(path, "theirs\n");
    document->inspectExternalFile();

    EXPECT_EQ(document->storage().string(), "edited mine\n");
    EXPECT_TRUE(document->hasExternalChanges());
    // The window is told of the conflict through its preview status.
    EXPECT_EQ(window->status, KoriDocument::externalChangeMessage);
    ErrorInfo error;
    EXPECT_FALSE(saveDocument(*document, &error));
    EXPECT_EQ(error.code, 409);

    // Reverting takes their text and clears the conflict.
    ASSERT_TRUE(document->revertToContentsOfURL(path, KoriDocument::plainTextType, nullptr));
    EXPECT_EQ(document->storage().string(), "theirs\n");
    EXPECT_FALSE(document->hasExternalChanges());
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST(KoriDocumentTest, WatchesTheFileAndDebouncesBursts)
{
    TempDir dir;
    const QString path = dir.write("a.txt", "one\n");
    // Latin-1 is chosen explicitly; detection alone would not pick it, so the reload below shows
    // the chosen encoding is kept.
    auto document = openDocument(path, TextEncoding::latin1);
    ASSERT_TRUE(document);

    // Several writes in a burst make one check, which reloads with the chosen encoding.
    overwrite(path, "tw\xF6\n");
    overwrite(path, "thr\xE9\xE9\n");
    // Waits until the watcher has scheduled a check, not yet run it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->hasPendingExternalCheck(); }, 2000));
    const auto revision = document->revision();
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->revision() != revision; }, 2000));
    // "thr\xE9\xE9" decoded as Latin-1 gives "thréé"; the earlier "tw\xF6" was never shown.
    EXPECT_EQ(document->storage().string(), QString::fromUtf8("thréé\n"));
    EXPECT_EQ(document->format().encoding, TextEncoding::latin1);
    QTest::qWait(KoriDocument::externalCheckDelayMs + 100);
    // After waiting past the debounce delay only one reload happened for the two writes.
    EXPECT_EQ(document->revision(), revision + 1);

    // The document's own save produces no reload.
    typeText(*document, 0, "x");
    ASSERT_TRUE(saveDocument(*document));
    const auto afterSave = document->revision();
    QTest::qWait(KoriDocument::externalCheckDelayMs + 150);
    // The watcher sees the document's own write but must not reload from it.
    EXPECT_EQ(document->revision(), afterSave);
    EXPECT_FALSE(document->hasExternalChanges());

    // Another program's atomic replace is followed, and so is the next write after it.
    const QString temporary = dir.write("a.txt.tmp", "replaced\n");
    // rename puts a new file at the path, so the watcher must follow the path, not the file it
    // first watched.
    ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->storage().string() == "replaced\n"; }, 2000));
    overwrite(path, "again\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->storage().string() == "again\n"; }, 2000));
}

// The edited state without any window: the history's steps move it, undo brings it back to the
// saved text, and undoing past a save leaves the document edited.
TEST(KoriDocumentTest, EditedStateFollowsTheHistoryWithoutAWindow)
{
    TempDir dir;
    const QString path = dir.write("a.txt", "abc\n");
    KoriDocument document;
    ASSERT_TRUE(document.readFromURL(path, KoriDocument::plainTextType, nullptr));
    document.setFileURL(path);
    UndoManager& undo = *document.undoManager();
    EXPECT_FALSE(document.isDocumentEdited()) << "reading is no edit";

    document.storage().replaceCharacters({3, 0}, "d");
    undo.closeAutomaticGroup();
    EXPECT_TRUE(document.isDocumentEdited());
    undo.undo();
    EXPECT_EQ(document.storage().string(), "abc\n");
    EXPECT_FALSE(document.isDocumentEdited());
    undo.redo();
    EXPECT_TRUE(document.isDocumentEdited());

    ASSERT_TRUE(test::saveDocument(document));
    EXPECT_FALSE(document.isDocumentEdited());
    document.storage().beginEditing();
    document.storage().replaceCharacters({0, 1}, "A");
    document.storage().replaceCharacters({1, 1}, "B");
    document.storage().endEditing();
    undo.closeAutomaticGroup();
    EXPECT_TRUE(document.isDocumentEdited());
    undo.undo();
    EXPECT_EQ(document.storage().string(), "abcd\n");
    EXPECT_FALSE(document.isDocumentEdited()) << "one transaction, one step";
    undo.undo();
    EXPECT_EQ(document.storage().string(), "abc\n");
    EXPECT_TRUE(document.isDocumentEdited()) << "past the save";
}

TEST(KoriDocumentTest, BackgroundAutosaveWritesWhatASynchronousAutosaveWrites)
{
    TempDir dir;
    struct Case {
        QByteArray bytes;
        std::optional<TextEncoding> encoding;
        QString typed;  // typed at the start; empty types "x" and deletes it again
        bool flattened; // whether the text was flattened before the tick
    };
    // Cases: an edited odd file, an odd file edited and restored, an edited Shift JIS file, and
    // unusual Shift JIS bytes edited and restored.
    const std::vector<Case> cases{
        {"\xEF\xBB\xBF" "one\r\ntwo\nthree\rfour\r", std::nullopt, "x", false},
        {"\xEF\xBB\xBF" "one\r\ntwo\nthree\rfour\r", std::nullopt, "", false},
        {TextCodec::encode(QStringLiteral("日本語\r\nかな\r\n"), TextFormat{TextEncoding::shiftJIS, false, LineEnding::crlf, false}),
         TextEncoding::shiftJIS, QStringLiteral("漢字"), true},
        {"abc\x81\x60" "def\n", TextEncoding::shiftJIS, "", true},
    };
    for (const Case& c : cases) {
        auto document = openDocument(dir.write("a.txt", c.bytes), c.encoding);
        ASSERT_TRUE(document);
        typeText(*document, 0, c.typed.isEmpty() ? QStringLiteral("x") : c.typed);
        if (c.typed.isEmpty()) document->storage().replaceCharacters(TextRange{0, 1}, QString());
        // Reading the whole string; the result is discarded, only the call's effect on storage
        // matters here.
        if (c.flattened) (void)document->string();
        ASSERT_TRUE(document->hasUnautosavedChanges());

        document->autosaveInBackground();
        // Polls until the background write has completed and cleared the unautosaved flag.
        ASSERT_TRUE(korimado::test::spinUntil([&] { return !document->hasUnautosavedChanges(); }));
        const QString autosaved = document->autosavedContentsFileURL();
        const QByteArray background = readFile(autosaved);

        // Marks a change again so the synchronous autosave below has something to write and writes
        // to the same file.
        document->updateChangeCount(Document::ChangeType::done);
        ErrorInfo error;
        ASSERT_TRUE(document->autosave(&error)) << error.description.toStdString();
        EXPECT_EQ(document->autosavedContentsFileURL(), autosaved);
        EXPECT_EQ(background, readFile(autosaved));
        if (c.typed.isEmpty()) {
            // Text restored to what was read autosaves the original bytes unchanged, as a normal
            // save would.
            EXPECT_EQ(background, c.bytes);
        }
        ASSERT_TRUE(saveDocument(*document, &error)) << error.description.toStdString();
        // A real save removes the autosaved copy.
        EXPECT_FALSE(QFileInfo::exists(autosaved));
    }
}

TEST(KoriDocumentTest, AFileRewrittenWithoutPauseIsStillRefreshedEachSecond)
{
    TempDir dir;
    const QString path = dir.write("log.txt", "line 0\n");
    auto document = openDocument(path);
    ASSERT_TRUE(document);
    // Twenty writes a second, each well inside the debounce of the one before.
    constexpr int writesAtMost = 100;
    // Number of rewrites made so far; each writes "line N".
    int writes = 0;
    int writesWhenShown = 0;
    QTimer writer;
    writer.setInterval(50);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        if (document->storage().string() != "line 0\n" && writesWhenShown == 0) writesWhenShown = writes;
        // Stops after the first refresh is seen or after 100 writes, whichever comes first.
        if (writesWhenShown != 0 || writes == writesAtMost) {
            writer.stop();
            return;
        }
        ++writes;
        overwrite(path, QStringLiteral("line %1\n").arg(writes).toUtf8());
    });
    writer.start();
    // 100 writes at 50 ms take about 5 seconds, well inside the 30-second wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !writer.isActive(); }, 30000));
    // Shown while the writes still came, not only once they stopped.
    EXPECT_GT(writesWhenShown, 0);
    // Below 100 means the refresh came while writes were still arriving, not after they stopped.
    EXPECT_LT(writesWhenShown, writesAtMost);
    EXPECT_FALSE(document->hasExternalChanges());
}

TEST(KoriDocumentTest, AFileTheSystemGeneratesIsSaidToBeUnwritableNotChangedOutside)
{
    // A file the kernel fills in on each read, present only where a proc filesystem is mounted.
    const QString generated = QStringLiteral("/proc/version");
    if (!QFileInfo::exists(generated)) GTEST_SKIP() << "no /proc here";
    auto document = openDocument(generated);
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->storage().string().isEmpty());
    for (const bool edited : {false, true}) {
        if (edited) typeText(*document, 0, "x");
        ErrorInfo error;
        EXPECT_FALSE(saveDocument(*document, &error));
        // The error names the file as unwritable rather than as changed outside.
        EXPECT_EQ(error.code, KoriDocument::generatedFileErrorCode);
        EXPECT_EQ(error.description, "「version」はシステムが読み出すたびに内容を作るファイルのため、書き込めません。");
        // A refused write to a generated file is no conflict, edited or not.
        EXPECT_FALSE(document->hasExternalChanges());
    }
    // Looking at it again finds nobody else's change.
    document->inspectExternalFile();
    EXPECT_FALSE(document->hasExternalChanges());
    // The typed "x" is kept.
    EXPECT_TRUE(document->isDocumentEdited());
    // Its text can go to an ordinary file.
    TempDir dir;
    ErrorInfo error;
    ASSERT_TRUE(document->saveToURL(dir.file("version.txt"), KoriDocument::plainTextType, Document::SaveOperation::saveAs,
                                    &error))
        << error.description.toStdString();
    // The edited text, starting with the typed "x", saves to an ordinary file.
    EXPECT_TRUE(readFile(dir.file("version.txt")).startsWith("x"));

    // An ordinary empty file is no generated one.
    EXPECT_FALSE(GeneratedFiles::isGenerated(dir.write("empty.txt", ""), 0, 0));
    // The same file with only the last argument changed to 12 is judged generated.
    EXPECT_TRUE(GeneratedFiles::isGenerated(dir.file("empty.txt"), 0, 12));
    // A path on the proc filesystem counts as generated even though no file exists there.
    EXPECT_TRUE(GeneratedFiles::isOnGeneratedFileSystem(QStringLiteral("/proc/not-there")));
}
