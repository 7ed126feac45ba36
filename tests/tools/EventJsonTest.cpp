// The command-line client's JSON and arguments, read back through the program's own wire reader
// so that both sides are held to one form.
#include "platform/events/EventWireFormat.h"
#include "EventCommandLine.h"
#include "EventJson.h"
#include "ValueSource.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace korimado;

namespace {

using D = EventDescriptor;

// Parses the JSON text, writes the node to wire bytes through EventJson::write, and decodes those
// bytes with the program's own decodeDescriptor. A parse failure returns nullopt before error is
// touched, so only inputs that are valid JSON can fill it. A write failure passes error to the
// writer and also returns nullopt.
std::optional<D> fromJson(const char* json, std::string* error = nullptr)
{
    const std::optional<wire::JsonNode> node = wire::JsonNode::parse(json);
    if (!node)
        return std::nullopt;
    std::string bytes;
    wire::Writer writer(bytes);
    if (!wire::EventJson::write(*node, writer, error))
        return std::nullopt;
    return EventWireFormat::decodeDescriptor(QByteArray::fromStdString(bytes));
}

// Encodes with the program's encoder, reads the bytes back with wire::decodeValue, and renders
// them as JSON. If decoding fails the result is an empty string, so a failing comparison shows ""
// rather than crashing.
std::string toJson(const D& value)
{
    const QByteArray bytes = EventWireFormat::encode(value);
    const std::optional<wire::Value> read = wire::decodeValue(std::string_view(bytes.constData(), size_t(bytes.size())));
    std::string json;
    if (read)
        wire::EventJson::append(json, *read);
    return json;
}

// A parse message is recorded as a non-fatal failure. A default EventCommandLine is returned so
// the test runs on and its later checks fail visibly.
wire::EventCommandLine parsed(const std::vector<std::string>& arguments)
{
    auto result = wire::EventCommandLine::parse(arguments);
    if (const std::string* message = std::get_if<std::string>(&result)) {
        ADD_FAILURE() << *message;
        return {};
    }
    return std::get<wire::EventCommandLine>(result);
}

// A line whose bytes do not decode gives a default AppleEvent, so callers check its fields instead
// of unwrapping an optional.
AppleEvent eventOf(const wire::EventCommandLine& line)
{
    return EventWireFormat::decodeEvent(QByteArray::fromStdString(line.event)).value_or(AppleEvent());
}

// Returns the parser's message, or an empty string when the arguments were accepted. Callers check
// that it is non-empty or search it for a name.
std::string refused(const std::vector<std::string>& arguments)
{
    auto result = wire::EventCommandLine::parse(arguments);
    const std::string* message = std::get_if<std::string>(&result);
    return message ? *message : std::string();
}

}  // namespace

// A property of document 1, nested two levels, must read and write back to the very same text.
// This holds key order want, form, seld, from and the innermost "from":null.
TEST(EventJson, ValuesReadAndWriteBack)
{
    const char* json =
        R"({"obj":{"want":"prop","form":"prop","seld":{"type":"PCnt"},"from":{"obj":{"want":"docu","form":"indx","seld":1,"from":null}}}})";
    const std::optional<D> specifier = fromJson(json);
    ASSERT_TRUE(specifier);
    EXPECT_TRUE(specifier->isObjectSpecifier());
    EXPECT_EQ(specifier->value(D::keySeld)->toCode(), fourCharCode("PCnt"));
    EXPECT_EQ(specifier->value(D::keyFrom)->value(D::keySeld)->toInteger(), 1);
    EXPECT_EQ(toJson(*specifier), json);

    // One value of each plain kind. 9007199254740993 is 2^53 + 1, which no double holds, so an
    // exact round trip shows integers never pass through a double.
    const char* values = R"([null,true,-3,9007199254740993,2.5,"あ",{"enum":"cCup"},{"record":{"kocl":{"type":"docu"}}}])";
    EXPECT_EQ(toJson(*fromJson(values)), values);
    // Tagged codes are accepted where bare ones are.
    EXPECT_EQ(fromJson(R"({"obj":{"want":{"type":"docu"},"form":{"enum":"name"},"seld":"a"}})")->value(D::keyWant)->toCode(),
              fourCharCode("docu"));
    // Three-byte groups: "ab" leaves one byte short and is padded with one "=", while "abc" fills
    // a group and has no padding.
    EXPECT_EQ(toJson(D::opaque(fourCharCode("furl"), "ab")), R"({"opaque":{"type":"furl","base64":"YWI="}})");
    EXPECT_EQ(toJson(D::opaque(fourCharCode("furl"), "abc")), R"({"opaque":{"type":"furl","base64":"YWJj"}})");
}

TEST(EventJson, NumbersKeepTheirWidth)
{
    // 2147483647 is the largest 32-bit integer and stays typeInteger. -2147483649 is one below the
    // smallest and needs typeInteger64.
    EXPECT_EQ(fromJson("2147483647")->type(), D::typeInteger);
    EXPECT_EQ(fromJson("-2147483649")->type(), D::typeInteger64);
    EXPECT_EQ(fromJson("-9223372036854775808")->toInteger(), std::numeric_limits<qint64>::min());
    // 9223372036854775808 is one above the largest 64-bit integer. An exponent, as in 1e2, gives a
    // real even when the value is whole.
    EXPECT_EQ(fromJson("9223372036854775808")->type(), D::typeReal);  // past 64 bits: a real
    EXPECT_EQ(fromJson("1e2")->type(), D::typeReal);
    // Seventeen significant digits, so that 0.1 reads back as the same double.
    EXPECT_EQ(toJson(D::real(0.1)), "0.10000000000000001");
    // JSON has no infinity, so a non-finite real is written as null.
    EXPECT_EQ(toJson(D::real(qInf())), "null");
}

TEST(EventJson, TextEscapesAsTheProgramWritesIt)
{
    // Control characters escaped, solidus and non-ASCII as they stand, a pair of escapes one character.
    EXPECT_EQ(toJson(D::text(QStringLiteral("a\"\\/\n\t\x01\x7f😀改"))), "\"a\\\"\\\\/\\n\\t\\u0001\x7f😀改\"");
    EXPECT_EQ(fromJson(R"("\ud83d\ude00\u00e9")")->toText(), QStringLiteral("😀é"));
    // A lone surrogate reads as U+FFFD, as the wire writes it.
    EXPECT_EQ(fromJson(R"("a\ud800b")")->toText(), QStringLiteral("a\uFFFDb"));
    // UTF-16 text: a lone surrogate stays visible.
    const QString lone = QStringLiteral("x") + QChar(0xDC00) + QStringLiteral("😀");
    // In UTF-16 text the unpaired low surrogate 0xDC00 is written as an escape, while the valid
    // pair after it is written as it stands.
    EXPECT_EQ(toJson(D::unicodeText(lone)), "\"x\\udc00😀\"");
    // A record's key given twice on the wire is written once, with its last value.
    EXPECT_EQ(toJson(D::record({{fourCharCode("abcd"), D::integer(1)}, {fourCharCode("wxyz"), D()},
                                {fourCharCode("abcd"), D::integer(2)}})),
              R"({"record":{"abcd":2,"wxyz":null}})");
}

TEST(EventJson, RefusesWhatNamesNoValue)
{
    // Every entry is valid JSON, since fromJson only fills error past the parse. Each names no
    // value: a three-letter code, an enum given as a number, two tags at once, an unknown tag, an
    // obj without seld, an obj with an extra key, a record key longer than four characters, and a
    // number past the double range.
    for (const char* bad : {R"({"type":"abc"})", R"({"enum":5})", R"({"type":"PCnt","enum":"cCup"})", R"({"color":"red"})",
                            R"({"obj":{"want":"docu","form":"indx"}})", R"({"obj":{"want":"docu","form":"indx","seld":1,"x":1}})",
                            R"({"record":{"toolong":1}})", "1e999"}) {
        // A fresh string each pass, so a non-empty error belongs to this input.
        std::string error;
        EXPECT_FALSE(fromJson(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // Not JSON at all.
    for (const char* bad : {"", "[1,]", "{\"a\":1,\"a\":2}", "01", "\"\\x\"", "\"\xC0\x80\"", "\"\xED\xA0\x80\"", "tru", "[1] x"})
        EXPECT_FALSE(wire::JsonNode::parse(bad)) << bad;
    // A leading UTF-8 byte order mark and whitespace are accepted before the value.
    EXPECT_TRUE(wire::JsonNode::parse("\xEF\xBB\xBF [1]"));
    // Nesting depth 511 is read and 513 refused, so the reader's depth limit lies at 511 or 512.
    EXPECT_TRUE(wire::JsonNode::parse(std::string(511, '[') + std::string(511, ']')));
    EXPECT_FALSE(wire::JsonNode::parse(std::string(513, '[') + std::string(513, ']')));
}

TEST(EventCommandLine, ReadsClassIdDirectObjectAndParameters)
{
    // Options come first, then class, ID, and one direct object. Every later argument is
    // key=value, and a key may end in a space, as "aLl " does, to make four characters.
    const wire::EventCommandLine line = parsed({"--timeout", "2.5", "cEd1", "RPlc", R"({"obj":{"want":"docu","form":"indx","seld":1}})",
                                                "tRgt=a", R"(nWst="x\ny")", "aLl =true", "rEex=true"});
    const AppleEvent event = eventOf(line);
    EXPECT_DOUBLE_EQ(line.timeoutSeconds, 2.5);
    EXPECT_FALSE(line.pid);
    EXPECT_EQ(event.eventClass(), fourCharCode("cEd1"));
    EXPECT_EQ(event.eventID(), fourCharCode("RPlc"));
    ASSERT_TRUE(event.directObject());
    EXPECT_TRUE(event.directObject()->isObjectSpecifier());
    EXPECT_EQ(event.parameter(fourCharCode("tRgt"))->toText(), QStringLiteral("a"));  // a plain word is text
    EXPECT_EQ(event.parameter(fourCharCode("nWst"))->toText(), QStringLiteral("x\ny"));
    EXPECT_EQ(event.parameter(fourCharCode("aLl "))->toBoolean(), true);

    // --pid takes a number and sets pid; without it pid stays empty.
    EXPECT_EQ(parsed({"--pid", "42", "cEd1", "cnsl", "hello world"}).pid, 42);
    EXPECT_EQ(eventOf(parsed({"cEd1", "cnsl", "hello world"})).directObject()->toText(), QStringLiteral("hello world"));
    EXPECT_EQ(eventOf(parsed({"cEd1", "cnsl", "日本語"})).directObject()->toText(), QStringLiteral("日本語"));
    // An argument keyed ---- fills the direct object, and its value 12 reads as an integer, not as
    // text.
    EXPECT_EQ(eventOf(parsed({"cEd1", "cnsl", "----=12"})).directObject()->toInteger(), 12);
    // With only class and ID there is no direct object at all.
    EXPECT_FALSE(eventOf(parsed({"aevt", "rapp"})).directObject());
    EXPECT_EQ(eventOf(parsed({"aevt", "rapp"})).eventID(), fourCharCode("rapp"));
    // --help parses alone, with no class or ID required.
    EXPECT_TRUE(parsed({"--help"}).help);
}

TEST(EventCommandLine, ExplainsWhatIsWrong)
{
    // In turn: no arguments; a class without an ID; a three-character code; a non-ASCII code; a
    // pid that is not a number; pid zero; a negative timeout; a NaN timeout; --timeout without a
    // value; an unknown option; a second bare argument after the direct object; one key given
    // twice.
    EXPECT_FALSE(refused({}).empty());
    EXPECT_FALSE(refused({"cEd1"}).empty());
    EXPECT_FALSE(refused({"cEd", "RPlc"}).empty());
    EXPECT_FALSE(refused({"cEdあ", "RPlc"}).empty());
    EXPECT_FALSE(refused({"--pid", "x", "cEd1", "RPlc"}).empty());
    EXPECT_FALSE(refused({"--pid", "0", "cEd1", "RPlc"}).empty());
    EXPECT_FALSE(refused({"--timeout", "-1", "cEd1", "RPlc"}).empty());
    EXPECT_FALSE(refused({"--timeout", "nan", "cEd1", "RPlc"}).empty());
    EXPECT_FALSE(refused({"--timeout"}).empty());
    EXPECT_FALSE(refused({"--colour", "cEd1", "RPlc"}).empty());
    EXPECT_FALSE(refused({"cEd1", "RPlc", "a", "b"}).empty());
    EXPECT_FALSE(refused({"cEd1", "RPlc", "tRgt=a", "tRgt=b"}).empty());
    // A value that fails to read as JSON is reported under its key.
    EXPECT_NE(refused({"cEd1", "RPlc", "tRgt={broken"}).find("tRgt"), std::string::npos);
}

// "@file" stands for the file's text as it is (no JSON read in it); what cannot be read is named.
TEST(EventCommandLine, TakesAValueFromAFile)
{
    test::TempDir dir;
    // The file holds text that is not JSON, a CRLF and a character outside the BMP. Equality then
    // shows the bytes reach the event unchanged and unparsed.
    const std::string text = "{\"not\": json}\r\n𠮷\n";
    // A non-ASCII file name, so the path goes through without loss.
    const std::string path = dir.write(QStringLiteral("値.txt"), QByteArray::fromStdString(text)).toStdString();
    const std::string folder = dir.path().toStdString();
    const AppleEvent event = eventOf(parsed({"core", "setd", "x", "data=@" + path}));
    EXPECT_EQ(event.parameter(fourCharCode("data"))->toText(), QString::fromStdString(text));
    EXPECT_EQ(eventOf(parsed({"cEd1", "cnsl", "@" + path})).directObject()->toText(), QString::fromStdString(text));
    // Quoted as a JSON string, "@path" is literal text and no file is read.
    EXPECT_EQ(eventOf(parsed({"cEd1", "cnsl", "\"@" + path + "\""})).directObject()->toText(), QString::fromStdString("@" + path));
    // A bare "@" names no file and stays text.
    EXPECT_EQ(eventOf(parsed({"cEd1", "cnsl", "@"})).directObject()->toText(), QStringLiteral("@"));
    // A missing file is refused with its path in the message; a folder is refused with a message
    // containing "フォルダ".
    EXPECT_NE(refused({"cEd1", "cnsl", "@" + folder + "/none"}).find("/none"), std::string::npos);
    EXPECT_NE(refused({"cEd1", "cnsl", "@" + folder}).find("フォルダ"), std::string::npos);
    EXPECT_TRUE(parsed({"--list"}).list);
    // --list takes no class or ID.
    EXPECT_FALSE(refused({"--list", "cEd1", "cnsl"}).empty());

    // As large as a file the editor opens, and no larger: a file or a pipe past it is refused.
    const QByteArray largest(qsizetype(wire::ValueSource::maximumSize), 'a');
    // Exactly maximumSize bytes are read in full; one byte more is refused with "大きすぎます".
    const std::string fits = dir.write(QStringLiteral("fits.txt"), largest).toStdString();
    EXPECT_EQ(eventOf(parsed({"cEd1", "cnsl", "@" + fits})).directObject()->toText()->size(), largest.size());
    const std::string tooLarge = dir.write(QStringLiteral("large.txt"), largest + "a").toStdString();
    EXPECT_NE(refused({"cEd1", "cnsl", "@" + tooLarge}).find("大きすぎます"), std::string::npos);
    // A FIFO has no size known in advance, so the limit can only be held while reading.
    const std::string fifo = folder + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::signal(SIGPIPE, SIG_IGN);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
    // thread while parse reads. SIGPIPE is ignored above, so when the reader stops early the write
    // fails instead of ending the process.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        const QByteArray more = largest + "a";
        qsizetype at = 0;
        while (fd >= 0 && at < more.size()) {
            const ssize_t n = ::write(fd, more.constData() + at, size_t(more.size() - at));
            // A short write continues from at; zero or an error ends the loop.
            if (n <= 0) break;
            at += n;
        }
        if (fd >= 0) ::close(fd);
    });
    EXPECT_NE(refused({"cEd1", "cnsl", "@" + fifo}).find("大きすぎます"), std::string::npos);
    // Joined after the parse returns, so the thread never outlives the FIFO or the temporary
    // folder.
    writer.join();
}
