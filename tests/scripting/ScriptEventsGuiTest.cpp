// The events scripts send, from the dispatcher down to documents with windows: every code the
// self-test sends, the properties and commands with their edge cases, and each error number.
#include "document/KoriDocument.h"
#include "document/TextCodec.h"
#include "editor/EditorTextView.h"
#include "platform/events/AppleEventManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UndoManager.h"
#include "scripting/objects/ScriptEventDispatcher.h"
#include "scripting/objects/ScriptableDocument.h"
#include "scripting/console/ScriptConsole.h"
#include "scripting/text/ScriptErrors.h"
#include "scripting/console/ScriptOutputView.h"
#include "support/WindowFixture.h"
#include "support/ScriptEvent.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>

using namespace korimado;
using D = EventDescriptor;

namespace {

// Builds a reference to a document by its name with an empty descriptor as container, so the
// dispatcher resolves it among all the documents it is given rather than inside another object.
D documentSpecifier(const QString& name)
{
    return D::objectSpecifier(fourCharCode("docu"), fourCharCode("name"), D::text(name), D());
}

// Builds a reference to one property of the object `from` refers to: the property form carries the
// code as a type code, and `from` is its container, so specifiers nest, e.g. the line range of the
// selection of the document.
D propertySpecifier(const char* code, const D& from)
{
    return D::objectSpecifier(fourCharCode("prop"), fourCharCode("prop"), D::typeCode(korimado::code(QString::fromLatin1(code))), from);
}

// Wraps each value as an integer descriptor in a list, the shape the range and line-range
// properties take; an empty initializer gives an empty list, which the character tests send on
// purpose.
D integers(std::initializer_list<qint64> values)
{
    std::vector<D> items;
    for (const qint64 value : values)
        items.push_back(D::integer(value));
    return D::list(std::move(items));
}

class ScriptEventsTest : public ::testing::Test {
protected:
    // Each test starts from a file "sample.txt" holding "abc\n", opened in a window; the
    // dictionary comes from the application bundle, and the dispatcher is handed just this one
    // document and a callback that records every path asked to be opened.
    void SetUp() override
    {
        document = test::readFileDocument(dir, QStringLiteral("sample.txt"), "abc\n");
        window = &test::openDocumentWindow(*document);
        const auto dictionary =
            ScriptingDictionary::load(Bundle::main().path(QStringLiteral("Korimado"), QStringLiteral("sdef")));
        // An ASSERT here ends SetUp early, so without the dictionary no dispatcher is made or
        // installed and every test body that follows would fail.
        ASSERT_TRUE(dictionary);
        // The document list reads the member each time it is called, so a test that replaces
        // `document` is served the new one without a new dispatcher.
        dispatcher = std::make_unique<ScriptEventDispatcher>(
            *dictionary, [this] { return std::vector<KoriDocument*>{document.get()}; },
            [this](const QStringList& paths) { opened += paths; });
        dispatcher->install(manager);
    }

    // Builds the event and dispatches it synchronously, returning the reply; the asynchronous test
    // builds its own events and passes a callback instead.
    AppleEvent send(const char* eventClass, const char* id, const D& direct = D(), std::vector<D::Item> params = {})
    {
        return manager.dispatch(test::scriptEvent(eventClass, id, direct, std::move(params)));
    }

    // Matches the fixture's file name; the line-ending test keeps that name for its second file so
    // this specifier still resolves.
    D doc() const { return documentSpecifier(QStringLiteral("sample.txt")); }
    D selection() const { return propertySpecifier("sele", doc()); }
    // Sets the contents property; the tests read back the document's string, which may differ from
    // what was sent once line endings are applied.
    void setText(const QString& text) { send("core", "setd", propertySpecifier("PCnt", doc()), {{fourCharCode("data"), D::text(text)}}); }
    QString text() const { return document->string(); }
    void selectFirstLine() { send("core", "setd", propertySpecifier("cLin", selection()), {{fourCharCode("data"), integers({1, 1})}}); }
    EditorTextView& editor() const { return *window->textView(); }

    // Declared before the document so it is destroyed after it; members go in reverse order,
    // dispatcher first.
    test::TempDir dir;
    std::unique_ptr<KoriDocument> document;
    EditorWindowController* window = nullptr;
    AppleEventManager manager;
    std::unique_ptr<ScriptEventDispatcher> dispatcher;
    // Filled by the open callback given to the dispatcher.
    QStringList opened;
};

}  // namespace

// Walks each event code the self-test sends, one by one, checking both the reply and the text it
// leaves.
TEST_F(ScriptEventsTest, EveryCodeOfTheSelfTestReachesItsHandler)
{
    setText(QStringLiteral("aXa"));
    // Literal, case-sensitive, replace-all of "a" with "b" in "aXa" answers the count of
    // replacements, here 2.
    AppleEvent reply = send("cEd1", "RPlc", doc(),
                            {{fourCharCode("tRgt"), D::text(QStringLiteral("a"))}, {fourCharCode("nWst"), D::text(QStringLiteral("b"))},
                             {fourCharCode("aLl "), D::boolean(true)}, {fourCharCode("rEex"), D::boolean(false)},
                             {fourCharCode("iGcs"), D::boolean(false)}});
    EXPECT_EQ(reply.errorNumber(), 0);
    EXPECT_EQ(reply.directObject()->toInteger(), 2);
    EXPECT_EQ(text(), QStringLiteral("bXb"));

    setText(QStringLiteral("b\na\n"));
    // The character range is {location, length} counted from zero, so {0, 4} covers all of
    // "b\na\n" before the lines are sorted.
    EXPECT_EQ(send("core", "setd", propertySpecifier("cRng", selection()), {{fourCharCode("data"), integers({0, 4})}}).errorNumber(), 0);
    EXPECT_EQ(send("cEd1", "Sort", selection()).errorNumber(), 0);
    EXPECT_EQ(text(), QStringLiteral("a\nb\n"));

    EXPECT_EQ(send("cEd1", "Jump", doc(), {{fourCharCode("line"), D::integer(2)}}).errorNumber(), 0);
    EXPECT_EQ(send("core", "getd", propertySpecifier("cLin", selection())).directObject()->items()[0].value.toInteger(), 2);

    const std::pair<const char*, QString> forms[] = {{"cNfc", QStringLiteral("é")}, {"cNfd", QStringLiteral("e\u0301")},
                                                     {"cNkc", QStringLiteral("A")}, {"cNcf", QStringLiteral("a")}};
    for (const auto& [form, expected] : forms) {
        // Each form gets a source it must change: NFD gets the composed é, NFC the decomposed one,
        // and the compatibility and case-folding forms get a fullwidth A, which they turn into "A"
        // and "a".
        setText(form == std::string_view("cNfd") ? QStringLiteral("é") : form == std::string_view("cNfc") ? QStringLiteral("e\u0301") : QStringLiteral("Ａ"));
        selectFirstLine();
        EXPECT_EQ(send("cEd1", "UNml", selection(), {{fourCharCode("uNft"), D::enumerated(code(QString::fromLatin1(form)))}}).errorNumber(), 0);
        EXPECT_EQ(text(), expected) << form;
    }

    const std::pair<const char*, QString> typography[] = {{"SmQt", QStringLiteral("“a”")}, {"StQt", QStringLiteral("\"a\"")},
                                                          {"SmDa", QStringLiteral("a—b")}};
    for (const auto& [id, expected] : typography) {
        // The smart-dash code gets two hyphens, smart quotes get straight quotes and straight
        // quotes get curly ones, so each code has something to turn.
        setText(id == std::string_view("SmDa") ? QStringLiteral("a--b") : id == std::string_view("SmQt") ? QStringLiteral("\"a\"")
                                                                                                        : QStringLiteral("“a”"));
        selectFirstLine();
        EXPECT_EQ(send("cEd1", id, selection()).errorNumber(), 0);
        EXPECT_EQ(text(), expected) << id;
    }

    setText(QStringLiteral("Abc"));
    selectFirstLine();
    // Upper case turns "Abc" into "ABC", and the width change that follows turns that into
    // fullwidth letters.
    send("cEd1", "CGcs", selection(), {{fourCharCode("cStp"), D::enumerated(fourCharCode("cCup"))}});
    EXPECT_EQ(text(), QStringLiteral("ABC"));
    send("cEd1", "GWrm", selection(), {{fourCharCode("rWtp"), D::enumerated(fourCharCode("rWfl"))}});
    EXPECT_EQ(text(), QStringLiteral("ＡＢＣ"));

    EXPECT_EQ(send("cEd1", "cnsl", D::text(QStringLiteral("script-test-marker"))).errorNumber(), 0);
    EXPECT_TRUE(ScriptConsole::shared().text()->text().contains(QStringLiteral("script-test-marker")));
    ScriptConsole::shared().window()->close();

    // The open event takes a list of paths, and the callback passed in SetUp records exactly those
    // paths.
    send("aevt", "odoc", D::list({D::text(QStringLiteral("/tmp/x.txt"))}));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/tmp/x.txt")});
}

// The forms the self-test's table does not reach above: each text tells its form from the others,
// and the modified forms must spare their ranges on the way through the dictionary as well.
TEST_F(ScriptEventsTest, NormalizationFormsThroughEventsKeepTheirOwnRules)
{
    struct Case {
        const char* form;
        QString source;
        QString expected;
    };
    // Each case pairs a form with a source that only that form's rules would leave as expected.
    const Case cases[] = {
        {"cNkd", QStringLiteral("Ａé"), QStringLiteral("Ae\u0301")},
        // Plain NFC would turn U+F900 into U+8C48 and U+2F800 into U+4E3D.
        {"cNmc", QStringLiteral("\uF900e\u0301 \U0002F800"), QStringLiteral("\uF900é \U0002F800")},
        // Plain NFD would turn the ohm sign into omega; the é around it still decomposes.
        {"cNfm", QStringLiteral("é\u2126é"), QStringLiteral("e\u0301\u2126e\u0301")},
        // A mark after a spared scalar stays apart from it.
        {"cNmc", QStringLiteral("\u2000\u0301"), QStringLiteral("\u2000\u0301")},
    };
    for (const Case& c : cases) {
        // Kept for forms that change nothing: then the undo below removes the contents set made by
        // setText instead, bringing back the text before it.
        const QString before = text();
        setText(c.source);
        selectFirstLine();
        const AppleEvent reply = send("cEd1", "UNml", selection(), {{fourCharCode("uNft"), D::enumerated(code(QString::fromLatin1(c.form)))}});
        EXPECT_EQ(reply.errorNumber(), 0) << c.form;
        EXPECT_EQ(text(), c.expected) << c.form;
        // One undo step brings the source back, code unit for code unit; a form that changes
        // nothing leaves no step.
        editor().undoManager()->undo();
        // E.g. the last case expects its own source, so it left no step, and undo goes back past
        // setText to the previous case's result.
        EXPECT_EQ(text(), c.expected == c.source ? before : c.source) << c.form;
    }
    // An enumerator of no form is refused and changes nothing.
    setText(QStringLiteral("e\u0301"));
    selectFirstLine();
    // An enumerator outside the known forms gets -1703 and no edit.
    EXPECT_EQ(send("cEd1", "UNml", selection(), {{fourCharCode("uNft"), D::enumerated(fourCharCode("cNzz"))}}).errorNumber(), -1703);
    EXPECT_EQ(text(), QStringLiteral("e\u0301"));
}

// A line ending Shift JIS cannot hold is refused with the codec's error and changes nothing, and
// later sets still work; a set converts each break where it stands, so neither editor's caret
// leaves its line.
TEST_F(ScriptEventsTest, LineEndingSetGivesASaveableDocumentAndKeepsBothCarets)
{
    test::TempDir other;
    const QString sjis = QStringLiteral("日本語\nかな\nカナ\n");
    // Replaces the fixture's document with one in another directory under the same name, written
    // as Shift JIS with LF breaks, and opens a window for it.
    document = test::readFileDocument(other, QStringLiteral("sample.txt"),
                                      TextCodec::encode(sjis, TextFormat{TextEncoding::shiftJIS, false, LineEnding::lf, false}));
    window = &test::openDocumentWindow(*document);
    // The encoding is detected from the file's bytes; the refusals below depend on it.
    ASSERT_EQ(document->format().encoding, TextEncoding::shiftJIS);
    const auto setEnding = [&](const char* name) {
        return send("core", "setd", propertySpecifier("lnEd", doc()), {{fourCharCode("data"), D::text(QString::fromLatin1(name))}});
    };
    // Each of these three names is refused the same way, and after each refusal the text, its LF
    // ending and its unedited state are checked to be untouched.
    for (const char* name : {"NEL", "LS", "PS"}) {
        const AppleEvent refused = setEnding(name);
        EXPECT_EQ(refused.errorNumber(), -2700) << name;
        EXPECT_EQ(refused.errorString(), CodecError::makeUnrepresentable(TextEncoding::shiftJIS).errorDescription());
        EXPECT_EQ(text(), sjis);
        EXPECT_EQ(document->format().lineEnding, LineEnding::lf);
        EXPECT_FALSE(document->isDocumentEdited());
    }

    window->openSplitTextView();
    EditorTextView* second = window->secondaryEditor();
    ASSERT_NE(second, nullptr);
    // In "日本語\nかな\nカナ\n" offset 5 sits between か and な, and offset 9 is just before the second
    // break.
    editor().setSelectedRange({5, 0});  // line 1, column 1
    second->setSelectedRange({9, 0});   // the end of line 2
    EXPECT_EQ(setEnding("CRLF").errorNumber(), 0);
    EXPECT_EQ(text(), QStringLiteral("日本語\r\nかな\r\nカナ\r\n"));
    // With CRLF one CR is inserted before each LF: the caret at 5 gets one CR before it and moves
    // to 6; the caret at 9 gets two and moves to 11, before the CR, not 12 inside the pair.
    EXPECT_EQ(editor().selectedRange(), TextRange(6, 0));
    EXPECT_EQ(second->selectedRange(), TextRange(11, 0)) << "not between CR and LF";
    ErrorInfo error;
    // The save after the CRLF set shows the converted text is still encodable as Shift JIS.
    EXPECT_TRUE(document->saveToURL(document->fileURL(), KoriDocument::plainTextType, Document::SaveOperation::save, &error))
        << error.description.toStdString();

    // One undo restores the text, the LF ending and both carets at once.
    editor().undoManager()->undo();
    EXPECT_EQ(text(), sjis);
    EXPECT_EQ(document->format().lineEnding, LineEnding::lf);
    EXPECT_EQ(editor().selectedRange(), TextRange(5, 0));
    EXPECT_EQ(second->selectedRange(), TextRange(9, 0));
}

TEST_F(ScriptEventsTest, ContentsFollowTheLineEndingAndUndoInOneStep)
{
    // A set of contents with CRLF breaks into the LF document is stored with LF breaks.
    setText(QStringLiteral("a\r\nb\r\n"));
    EXPECT_EQ(text(), QStringLiteral("a\nb\n"));
    UndoManager* undo = editor().undoManager();
    ASSERT_TRUE(undo);
    undo->undo();
    // One undo goes all the way back to the fixture's contents.
    EXPECT_EQ(text(), QStringLiteral("abc\n"));
    undo->redo();
    // The same text again changes nothing and adds no step.
    const bool couldUndo = undo->canUndo();
    setText(QStringLiteral("a\nb\n"));
    EXPECT_EQ(undo->canUndo(), couldUndo);

    // A line-ending change and its conversion undo together.
    EXPECT_EQ(send("core", "setd", propertySpecifier("lnEd", doc()), {{fourCharCode("data"), D::text(QStringLiteral("crlf"))}}).errorNumber(), 0);
    // The lower-case name returned no error, yet the text stayed LF; the spelling "CRLF" below is
    // the one that converts it.
    EXPECT_EQ(text(), QStringLiteral("a\nb\n"));
    send("core", "setd", propertySpecifier("lnEd", doc()), {{fourCharCode("data"), D::text(QStringLiteral("CRLF"))}});
    EXPECT_EQ(text(), QStringLiteral("a\r\nb\r\n"));
    EXPECT_EQ(document->format().lineEnding, LineEnding::crlf);
    undo->undo();
    EXPECT_EQ(text(), QStringLiteral("a\nb\n"));
    EXPECT_EQ(document->format().lineEnding, LineEnding::lf);

    // A read-only editor keeps its text and its line ending.
    send("core", "setd", propertySpecifier("pEdt", doc()), {{fourCharCode("data"), D::boolean(false)}});
    send("core", "setd", propertySpecifier("lnEd", doc()), {{fourCharCode("data"), D::text(QStringLiteral("CRLF"))}});
    setText(QStringLiteral("zzz"));
    EXPECT_EQ(text(), QStringLiteral("a\nb\n"));
    EXPECT_EQ(document->format().lineEnding, LineEnding::lf);
    const AppleEvent refused = send("cEd1", "RPlc", doc(), {{fourCharCode("tRgt"), D::text(QStringLiteral("a"))}});
    // A replace on the read-only document is refused with -10006 and this message.
    EXPECT_EQ(refused.errorNumber(), -10006);
    EXPECT_EQ(refused.errorString(), QStringLiteral("この書類は編集が禁止されています。"));
}

TEST_F(ScriptEventsTest, CharactersAreGraphemeClusters)
{
    // The text holds three grapheme clusters in seven UTF-16 units: e plus an accent (two), a
    // toned thumbs up (four), and x (one).
    setText(QStringLiteral("e\u0301👍🏽x"));
    EXPECT_EQ(send("core", "getd", propertySpecifier("pLen", doc())).directObject()->toInteger(), 3);
    send("core", "setd", propertySpecifier("cRng", selection()), {{fourCharCode("data"), integers({1, 1})}});
    // Cluster 1, one long, is the thumbs up: UTF-16 units 2 through 5.
    EXPECT_EQ(editor().selectedRange(), (TextRange{2, 4}));
    send("core", "setd", propertySpecifier("cRng", selection()), {{fourCharCode("data"), integers({-4, 2})}});
    // A location of -4 in three clusters still yields the first two clusters, so it ends up at the
    // start.
    EXPECT_EQ(send("core", "getd", propertySpecifier("PCnt", selection())).directObject()->toText(), QStringLiteral("e\u0301👍🏽"));
    // A length of 5 from cluster 1 runs past the end and stops at the last cluster, giving the
    // last two.
    EXPECT_EQ(send("cEd1", "StrG", doc(), {{fourCharCode("rnGe"), integers({1, 5})}}).directObject()->toText(),
              QStringLiteral("👍🏽x"));
    // An empty range list gives the first cluster alone, and a location of 9, past the end, gives
    // an empty string.
    EXPECT_EQ(send("cEd1", "StrG", doc(), {{fourCharCode("rnGe"), integers({})}}).directObject()->toText(), QStringLiteral("e\u0301"));
    EXPECT_EQ(send("cEd1", "StrG", doc(), {{fourCharCode("rnGe"), integers({9})}}).directObject()->toText(), QString());
}

TEST_F(ScriptEventsTest, LineRangesClampAndCountWholeLines)
{
    setText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
    const auto lineRange = [&] { return send("core", "getd", propertySpecifier("cLin", selection())).directObject()->items(); };
    send("core", "setd", propertySpecifier("cLin", selection()), {{fourCharCode("data"), integers({100, 5})}});
    EXPECT_EQ(editor().selectedRange(), (TextRange{18, 2}));
    send("core", "setd", propertySpecifier("cLin", selection()), {{fourCharCode("data"), integers({-3, 2})}});
    EXPECT_EQ(editor().selectedRange(), (TextRange{0, 4}));
    EXPECT_EQ(lineRange()[0].value.toInteger(), 1);
    EXPECT_EQ(lineRange()[1].value.toInteger(), 2);
    editor().setSelectedRange({6, 0});
    EXPECT_EQ(lineRange()[0].value.toInteger(), 4);
    EXPECT_EQ(lineRange()[1].value.toInteger(), 1);

    send("cEd1", "Jump", doc(), {{fourCharCode("line"), D::integer(-1)}});
    EXPECT_EQ(editor().selectedRange(), (TextRange{18, 0}));
    send("cEd1", "Jump", doc(), {{fourCharCode("line"), D::integer(10000)}});
    EXPECT_EQ(editor().selectedRange(), (TextRange{18, 0}));
}

TEST_F(ScriptEventsTest, FindAndReplaceChooseWrapAndGoBackward)
{
    setText(QStringLiteral("a1 a2 a3"));
    // The selection is the "a" of "a2", so the forward replace skips it and takes the "a" of "a3".
    editor().setSelectedRange({3, 1});
    const auto replaceOne = [&](bool backwards, bool wrap) {
        return send("cEd1", "RPlc", doc(),
                    {{fourCharCode("tRgt"), D::text(QStringLiteral("a"))}, {fourCharCode("nWst"), D::text(QStringLiteral("X"))},
                     {fourCharCode("bKwd"), D::boolean(backwards)}, {fourCharCode("wRap"), D::boolean(wrap)}});
    };
    EXPECT_EQ(replaceOne(false, false).directObject()->toInteger(), 1);
    EXPECT_EQ(text(), QStringLiteral("a1 a2 X3"));
    editor().setSelectedRange({3, 0});
    // A match starting exactly at the selection is not taken backward.
    EXPECT_EQ(replaceOne(true, false).directObject()->toInteger(), 1);
    EXPECT_EQ(text(), QStringLiteral("X1 a2 X3"));
    editor().setSelectedRange({8, 0});
    // From the end, without wrap nothing is found and the count is 0; with wrap the search
    // restarts from the top and reaches "a2".
    EXPECT_EQ(replaceOne(false, false).directObject()->toInteger(), 0);
    EXPECT_EQ(replaceOne(false, true).directObject()->toInteger(), 1);
    EXPECT_EQ(text(), QStringLiteral("X1 X2 X3"));

    // An unbalanced "(" as a regular expression is refused with -2700 and this message.
    const AppleEvent bad = send("cEd1", "Find", doc(), {{fourCharCode("tRgt"), D::text(QStringLiteral("(")) }, {fourCharCode("rEex"), D::boolean(true)}});
    EXPECT_EQ(bad.errorNumber(), -2700);
    EXPECT_EQ(bad.errorString(), QStringLiteral("無効な正規表現です。"));
    // An empty target finds nothing and answers false without an error.
    EXPECT_EQ(send("cEd1", "Find", doc(), {{fourCharCode("tRgt"), D::text(QString())}}).directObject()->toBoolean(), false);

    // An expression that backtracks without end is stopped at the script's time limit, and its
    // replace never lands afterwards.
    const QString hostile = QString(28, u'a') + u'b';
    setText(hostile);
    const auto started = std::chrono::steady_clock::now();
    const AppleEvent stopped = send("cEd1", "RPlc", doc(),
                                    {{fourCharCode("tRgt"), D::text(QStringLiteral("(a+)+$"))}, {fourCharCode("nWst"), D::text(QStringLiteral("X"))},
                                     {fourCharCode("aLl "), D::boolean(true)}, {fourCharCode("rEex"), D::boolean(true)}});
    // The bound is looser than the limit the message names, so slow machines still pass.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_EQ(stopped.errorNumber(), -2700);
    EXPECT_EQ(stopped.errorString(), QStringLiteral("検索が制限時間（10秒）を超えたため中止しました。"));
    // Lets the event loop run for a while so that a replace arriving late would show up in the
    // check below.
    test::spinFor(50);
    EXPECT_EQ(text(), hostile);

    // Replacements longer and shorter than their matches, at both ends and beside emoji, in one
    // undo step.
    const auto replaceAll = [&](const QString& target, const QString& with, bool regex) {
        return send("cEd1", "RPlc", doc(),
                    {{fourCharCode("tRgt"), D::text(target)}, {fourCharCode("nWst"), D::text(with)},
                     {fourCharCode("aLl "), D::boolean(true)}, {fourCharCode("rEex"), D::boolean(regex)}});
    };
    setText(QStringLiteral("dog😀dog dig\ndog"));
    // Four matches: three "dog" and one "dig"; "$1$1" doubles the captured letter, so each becomes
    // "[oo]" or "[ii]".
    EXPECT_EQ(replaceAll(QStringLiteral("d(o|i)g"), QStringLiteral("[$1$1]"), true).directObject()->toInteger(), 4);
    EXPECT_EQ(text(), QStringLiteral("[oo]😀[oo] [ii]\n[oo]"));
    // With regex off the brackets are literal, so the three "[oo]" go and "[ii]" stays.
    EXPECT_EQ(replaceAll(QStringLiteral("[oo]"), QString(), false).directObject()->toInteger(), 3);
    EXPECT_EQ(text(), QStringLiteral("😀 [ii]\n"));
    // One undo brings back the whole text from before the three deletions.
    editor().undoManager()->undo();
    EXPECT_EQ(text(), QStringLiteral("[oo]😀[oo] [ii]\n[oo]"));
    // Matches replaced by themselves are counted and leave the text and its history as they were
    // (an edit would have cleared the redo just made possible).
    EXPECT_EQ(replaceAll(QStringLiteral("o+"), QStringLiteral("$0"), true).directObject()->toInteger(), 3);
    EXPECT_EQ(text(), QStringLiteral("[oo]😀[oo] [ii]\n[oo]"));
    EXPECT_TRUE(editor().undoManager()->canRedo());

    // In a CRLF document a replacement's breaks follow the document.
    TextFormat format = document->format();
    format.lineEnding = LineEnding::crlf;
    document->setFormat(format);
    setText(QStringLiteral("a\r\nb\r\n"));
    // The LF inside the replacement text is written as CRLF, as the document's ending.
    send("cEd1", "RPlc", doc(), {{fourCharCode("tRgt"), D::text(QStringLiteral("a"))}, {fourCharCode("nWst"), D::text(QStringLiteral("x\ny"))},
                                 {fourCharCode("aLl "), D::boolean(true)}, {fourCharCode("rEex"), D::boolean(true)}});
    EXPECT_EQ(text(), QStringLiteral("x\r\ny\r\nb\r\n"));
}

// A script's search runs off the main thread on the text as it was: what it found is applied only
// to that text. An edit made meanwhile sends it to search the new text; edits that never stop
// make it give up rather than replace in a text it did not search.
TEST_F(ScriptEventsTest, AnEditWhileAScriptSearchesSendsItToSearchTheNewText)
{
    // Builds the event without dispatching it, so that each dispatch below can pass a callback and
    // get its reply later.
    const auto replaceAll = [&](const QString& target, const QString& with) {
        AppleEvent event(fourCharCode("cEd1"), fourCharCode("RPlc"));
        event.setDirectObject(doc());
        event.setParameter(fourCharCode("tRgt"), D::text(target));
        event.setParameter(fourCharCode("nWst"), D::text(with));
        event.setParameter(fourCharCode("aLl "), D::boolean(true));
        return event;
    };
    std::optional<AppleEvent> reply;
    const auto keep = [&](AppleEvent answered) { reply = std::move(answered); };

    setText(QStringLiteral("a1 a2"));
    // The reply comes through `keep` once the search ends; right after dispatch it has not come
    // yet.
    manager.dispatch(replaceAll(QStringLiteral("a"), QStringLiteral("X")), keep);
    EXPECT_FALSE(reply) << "answered when the search ends, not before";
    // Changes the text while the search is running; the three replacements that follow are in this
    // new text.
    ScriptableDocument(document.get()).applyScriptText(QStringLiteral("a3 a4 a5"), QStringLiteral("入力"));
    ASSERT_TRUE(test::spinUntil([&] { return reply.has_value(); }, 10000));
    EXPECT_EQ(reply->errorNumber(), 0);
    EXPECT_EQ(reply->directObject()->toInteger(), 3);
    EXPECT_EQ(text(), QStringLiteral("X3 X4 X5"));

    // A find selects in the text it searched, too.
    reply.reset();
    AppleEvent find(fourCharCode("cEd1"), fourCharCode("Find"));
    find.setDirectObject(doc());
    find.setParameter(fourCharCode("tRgt"), D::text(QStringLiteral("X5")));
    manager.dispatch(find, keep);
    // The edit comes in while the find is running, and the selection is then moved to 0; the reply
    // selects "X5" at {8, 2} in the new text.
    ScriptableDocument(document.get()).applyScriptText(QStringLiteral("__X3 X4 X5"), QStringLiteral("入力"));
    editor().setSelectedRange({0, 0});
    ASSERT_TRUE(test::spinUntil([&] { return reply.has_value(); }, 10000));
    EXPECT_EQ(reply->directObject()->toBoolean(), true);
    EXPECT_EQ(editor().selectedRange(), (TextRange{8, 2}));

    // 500,000 copies of "a " make a million units, so each search takes long enough for a timer
    // edit to come in.
    const QString typed = QString(QStringLiteral("a ")).repeated(500000);
    setText(typed);
    reply.reset();
    QTimer typing;
    // A zero-interval timer appends a "b" on each turn of the event loop, so the text never stays
    // the same while the search runs.
    QObject::connect(&typing, &QTimer::timeout, [&] {
        ScriptableDocument(document.get()).applyScriptText(text() + QLatin1Char('b'), QStringLiteral("入力"));
    });
    typing.start(0);
    manager.dispatch(replaceAll(QStringLiteral("a"), QStringLiteral("X")), keep);
    ASSERT_TRUE(test::spinUntil([&] { return reply.has_value(); }, 30000));
    typing.stop();
    // The search stops with -2700 and this message; no "X" lands and the typed text stays as it
    // was, with only b's added at its end.
    EXPECT_EQ(reply->errorNumber(), -2700);
    EXPECT_EQ(reply->errorString(), ScriptSearch::keptChangingMessage);
    EXPECT_FALSE(text().contains(QLatin1Char('X')));
    EXPECT_TRUE(text().startsWith(typed));
}

TEST_F(ScriptEventsTest, ErrorsNameWhatWentWrong)
{
    // The numbers the dispatcher answers with: an unknown name, a plain text where a reference is
    // expected, a set of the length property, an unknown event code, and a form given as text
    // instead of an enumerator.
    EXPECT_EQ(send("core", "getd", propertySpecifier("PCnt", documentSpecifier(QStringLiteral("none.txt")))).errorNumber(), -1728);
    EXPECT_EQ(send("core", "getd", D::text(QStringLiteral("x"))).errorNumber(), -1700);
    EXPECT_EQ(send("core", "setd", propertySpecifier("pLen", doc()), {{fourCharCode("data"), D::integer(3)}}).errorNumber(), -10003);
    EXPECT_EQ(send("cEd1", "zzzz").errorNumber(), -1708);
    EXPECT_EQ(send("cEd1", "UNml", selection(), {{fourCharCode("uNft"), D::text(QStringLiteral("nfc"))}}).errorNumber(), -1703);
    // Documents by index and ID as well as by name.
    const D byIndex = D::objectSpecifier(fourCharCode("docu"), fourCharCode("indx"), D::integer(1), D());
    // Reads the ID through the reference by index, then resolves the document again by that ID.
    const qint64 id = *send("core", "getd", propertySpecifier("ID  ", byIndex)).directObject()->toInteger();
    const D byID = D::objectSpecifier(fourCharCode("docu"), fourCharCode("ID  "), D::integer(id), D());
    EXPECT_EQ(send("core", "getd", propertySpecifier("PCnt", byID)).directObject()->toText(), QStringLiteral("abc\n"));
    // Counting documents answers 1, as the dispatcher is given only the fixture's document.
    EXPECT_EQ(send("core", "cnte", D(), {{fourCharCode("kocl"), D::typeCode(fourCharCode("docu"))}}).directObject()->toInteger(), 1);
}

TEST_F(ScriptEventsTest, ConvertMarksAndReinterpretStartsAFreshHistory)
{
    // Sends the byte-order-mark parameter only when a value is given, so the encoding's default
    // applies otherwise.
    const auto convert = [&](const char* name, std::optional<bool> bom) {
        std::vector<D::Item> params{{fourCharCode("nEnc"), D::text(QString::fromUtf8(name))}};
        if (bom)
            params.push_back({fourCharCode("bOMa"), D::boolean(*bom)});
        return send("cEd1", "Conv", doc(), std::move(params));
    };
    // UTF-16 LE gets a byte order mark by default and UTF-8 does not; for Shift_JIS a requested
    // mark is ignored.
    EXPECT_EQ(convert("UTF-16 LE", std::nullopt).errorNumber(), 0);
    EXPECT_TRUE(document->format().bom);
    convert("UTF-8", std::nullopt);
    EXPECT_FALSE(document->format().bom);
    convert("Shift_JIS", true);
    EXPECT_FALSE(document->format().bom);

    // Reinterpreting a saved document: its old undo steps do not point into the new text.
    setText(QStringLiteral("ab"));
    // Saved first so the reinterpret reads the new contents back from the file.
    ASSERT_TRUE(document->saveDocument());
    EXPECT_EQ(send("cEd1", "ReIn", doc(), {{fourCharCode("nEnc"), D::text(QStringLiteral("UTF-8"))}}).directObject()->toBoolean(), true);
    // After the reinterpret the history is empty.
    EXPECT_FALSE(editor().undoManager()->canUndo());
}

TEST_F(ScriptEventsTest, AValueLargerThanAFileThatReopensIsRefused)
{
    // In UTF-8 two bytes past the limit, in three-byte characters.
    const qsizetype limit = KoriDocument::maximumFileSize;
    // With a 64 MiB limit, 67,108,864 bytes, limit / 3 + 1 is 22,369,622 characters, each three
    // bytes in UTF-8, which is 67,108,866 bytes.
    const QString japanese(limit / 3 + 1, QChar(0x3042));
    // Both the document's contents and the selection's contents are refused at that size, and the
    // text stays as it was.
    for (const D& target : {propertySpecifier("PCnt", doc()), propertySpecifier("PCnt", selection())}) {
        const AppleEvent reply = send("core", "setd", target, {{fourCharCode("data"), D::text(japanese)}});
        EXPECT_EQ(reply.errorNumber(), ScriptErrors::failed);
        EXPECT_EQ(reply.errorString(), "値が大きすぎます。67,108,866バイトのテキストは、この版で開けるファイルの上限（64 MiB）を超えます。");
        EXPECT_EQ(text(), QStringLiteral("abc\n"));
    }
}
