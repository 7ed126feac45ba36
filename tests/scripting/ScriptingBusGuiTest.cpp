// Events over a private session bus: the transport, the command-line client, and a second start
// of the program handing its files to the first.
#include "app/ApplicationEventService.h"
#include "platform/events/AppleEventManager.h"
#include "platform/events/DBusEventTransport.h"
#include "platform/events/EventBusLocation.h"
#include "platform/events/EventWireFormat.h"
#include "platform/wire/SealedFile.h"
#include "scripting/PrivateBus.h"
#include "scripting/guide/ScriptingTerminology.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korimado;

namespace {

// Every handler in the fixture is registered under this class code, so an event built by event()
// reaches only those handlers; an id with no handler, such as "none", gets the manager's
// not-handled error.
constexpr FourCharCode testClass = fourCharCode("tEst");

// A null descriptor leaves the event without a direct object; the "echo" handler then sets none on
// its reply, and the client prints nothing for it.
AppleEvent event(const char* id, const EventDescriptor& direct = {})
{
    AppleEvent e(testClass, code(QString::fromLatin1(id)));
    if (!direct.isNull())
        e.setDirectObject(direct);
    return e;
}

// Sends without blocking this thread, which serves the transport.
QDBusMessage send(QDBusConnection& client, const QString& service, const QByteArray& bytes)
{
    // The encoded event is the method's only argument, sent to the shared object path and
    // interface that every name of the transport serves.
    QDBusMessage call = QDBusMessage::createMethodCall(service, EventBusLocation::objectPath(),
                                                       EventBusLocation::interfaceName(), EventBusLocation::sendMethod());
    call << bytes;
    QDBusPendingCall pending = client.asyncCall(call, 10000);
    // The spin allows 15 s against the call's own 10 s timeout, so the call's timeout is reached
    // first and pending.reply() returns its error.
    EXPECT_TRUE(test::spinUntil([&] { return pending.isFinished(); }, 15000));
    return pending.reply();
}

// An error message, whether from the bus or from the transport, gives nullopt; a reply whose bytes
// do not decode gives nullopt as well.
std::optional<AppleEvent> replyOf(const QDBusMessage& message)
{
    if (message.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return EventWireFormat::decodeEvent(message.arguments().value(0).toByteArray());
}

// One manager with three handlers, served by a transport on its own connection to a private bus,
// and a second connection on that bus to call it from, as another program would.
class EventBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each call to "echo" adds one to handled; tests compare handled before and after to prove
        // whether a refused or malformed call reached a handler.
        manager.setEventHandler(testClass, fourCharCode("echo"), [this](const AppleEvent& e, AppleEvent& reply) {
            ++handled;
            if (const EventDescriptor* direct = e.directObject())
                reply.setDirectObject(*direct);
        });
        // The client test expects both the number and the text of this error on standard error,
        // with exit status 1.
        manager.setEventHandler(testClass, fourCharCode("fail"), [](const AppleEvent&, AppleEvent& reply) {
            reply.setError(-1728, QStringLiteral("見つかりません。"));
        });
        // The handler sleeps 1.5 s, well past the client's --timeout of 0.3 s, so the client gives
        // up before any reply arrives.
        manager.setEventHandler(testClass, fourCharCode("slow"), [](const AppleEvent&, AppleEvent&) { QThread::msleep(1500); });
        server = bus.connect(QStringLiteral("server"));
        transport = std::make_unique<DBusEventTransport>(server, manager);
        // The transport has to be registered on the bus before the client connects; ASSERT ends
        // the test here if it is not.
        ASSERT_TRUE(transport->start(true));
        client = bus.connect(QStringLiteral("client"));
    }

    // Runs the client with the bus in its environment (or only HOME, PATH and LANG) and waits for it.
    struct Run {
        int status = -1;
        QString out;
        QString err;
    };
    Run client_(const QStringList& arguments, bool inheritBus = true, const QByteArray& input = {},
                const QString& sessionBus = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // The inherited session bus address is always removed first; it is set again to sessionBus
        // when one is given, else to the private bus when inheritBus is true, and with neither the
        // child has no session bus address at all.
        if (inheritBus || !sessionBus.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.isEmpty() ? bus.address() : sessionBus);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KORIMADO_EVENT_PATH), arguments);
        EXPECT_TRUE(process.waitForStarted(5000));
        // Closing the write channel gives the child end of input, so a value read from "@-" ends
        // after these bytes, or at once when input is empty.
        process.write(input);
        process.closeWriteChannel();
        // Spinning rather than blocking keeps this thread serving the transport that the child is
        // calling; 30 s leaves room for the runs that move megabytes.
        EXPECT_TRUE(test::spinUntil([&] { return process.state() == QProcess::NotRunning; }, 30000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    test::PrivateBus bus;
    test::TempDir folder;
    AppleEventManager manager;
    // Both connections start unnamed and are replaced in SetUp.
    QDBusConnection server{QString()};
    QDBusConnection client{QString()};
    std::unique_ptr<DBusEventTransport> transport;
    int handled = 0;
};

}  // namespace

TEST_F(EventBusTest, ServesUnderTheProgramsNameAndItsOwn)
{
    // On a fresh private bus the first transport gets the program-wide name.
    EXPECT_TRUE(transport->ownsFirstInstanceName());
    for (const QString& service :
         {EventBusLocation::serviceName(), EventBusLocation::processServiceName(QCoreApplication::applicationPid())}) {
        const auto reply = replyOf(send(client, service, EventWireFormat::encode(event("echo", EventDescriptor::text("やあ")))));
        ASSERT_TRUE(reply) << service.toStdString();
        // An error reply has no direct object: say which error rather than crash on it.
        ASSERT_TRUE(reply->directObject()) << service.toStdString() << ": error " << reply->errorNumber();
        EXPECT_EQ(reply->directObject()->toText(), QStringLiteral("やあ"));
    }
    EXPECT_EQ(handled, 2);

    // Bytes that are no event are answered with an error, and nothing runs.
    const auto garbage = replyOf(send(client, EventBusLocation::serviceName(), QByteArray("garbage")));
    ASSERT_TRUE(garbage);
    // Malformed bytes are answered by an event reply carrying malformedEvent, not by a bus error,
    // so replyOf still decodes it.
    EXPECT_EQ(garbage->errorNumber(), DBusEventTransport::malformedEvent);
    const auto unknown = replyOf(send(client, EventBusLocation::serviceName(), EventWireFormat::encode(event("none"))));
    EXPECT_EQ(unknown->errorNumber(), AppleEventManager::eventNotHandled);
    // Neither the garbage nor the unhandled id ran "echo", so the count is still 2.
    EXPECT_EQ(handled, 2);
}

TEST_F(EventBusTest, RefusesAnotherUser)
{
    QStringList asked;
    // The lookup reports a uid one above this process's, so the caller looks like another user;
    // asked records every sender the transport checked.
    transport->setUidLookup([&](const QString& sender) -> std::optional<uint> {
        asked.append(sender);
        return ::getuid() + 1;
    });
    const QDBusMessage answer = send(client, EventBusLocation::serviceName(), EventWireFormat::encode(event("echo")));
    // The refusal is a bus AccessDenied error rather than an event reply, and no handler ran.
    EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(answer.errorName(), QDBusError::errorString(QDBusError::AccessDenied));
    EXPECT_EQ(handled, 0);
    // The lookup was asked once, about the client connection's unique name.
    EXPECT_EQ(asked, QStringList{client.baseService()});

    // A caller the bus cannot vouch for is refused too.
    transport->setUidLookup([](const QString&) -> std::optional<uint> { return std::nullopt; });
    EXPECT_EQ(send(client, EventBusLocation::serviceName(), EventWireFormat::encode(event("echo"))).type(),
              QDBusMessage::ErrorMessage);
    EXPECT_EQ(handled, 0);
}

TEST_F(EventBusTest, AReplyTooLargeForTheBusBecomesAnError)
{
    AppleEvent big = AppleEvent::reply();
    big.setDirectObject(EventDescriptor::text(QString(200, QLatin1Char('x'))));
    // With a limit of 100 bytes the 200-character text cannot fit, so the reply is replaced by one
    // holding replyTooLarge and no direct object; at 1000 bytes all 200 characters survive.
    const auto reply = EventWireFormat::decodeEvent(DBusEventTransport::encodeReply(big, 100));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->errorNumber(), DBusEventTransport::replyTooLarge);
    EXPECT_FALSE(reply->directObject());
    const auto fitting = EventWireFormat::decodeEvent(DBusEventTransport::encodeReply(big, 1000));
    ASSERT_TRUE(fitting && fitting->directObject()) << "error " << (fitting ? fitting->errorNumber() : 0);
    EXPECT_EQ(fitting->directObject()->toText()->size(), 200);
}

// A reply handed over in a file: whole, past what one message of the bus would hold at a
// time, sealed against change; another user gets nothing.
TEST_F(EventBusTest, AReplyComesBackInASealedFile)
{
    // The trailing characters take several UTF-8 bytes each, the emoji being a surrogate pair in
    // QString, so a cut or mis-decoded end fails the comparison.
    const QString text = QString(3 * 1024 * 1024, QLatin1Char('a')) + QStringLiteral("日本語😀");
    // The same call as send() but to the file method; its reply's one argument is a file
    // descriptor rather than bytes.
    const auto sendForFile = [&] {
        QDBusMessage call = QDBusMessage::createMethodCall(EventBusLocation::serviceName(), EventBusLocation::objectPath(),
                                                           EventBusLocation::interfaceName(), EventBusLocation::sendForFileMethod());
        call << EventWireFormat::encode(event("echo", EventDescriptor::text(text)));
        QDBusPendingCall pending = client.asyncCall(call, 10000);
        EXPECT_TRUE(test::spinUntil([&] { return pending.isFinished(); }, 15000));
        return pending.reply();
    };
    const QDBusMessage answer = sendForFile();
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    const QDBusUnixFileDescriptor file = qdbus_cast<QDBusUnixFileDescriptor>(answer.arguments().value(0));
    ASSERT_TRUE(file.isValid());
    // F_GET_SEALS returns the file's seal bits; F_SEAL_WRITE set means no process can write to the
    // file any more.
    EXPECT_NE(::fcntl(file.fileDescriptor(), F_GET_SEALS) & F_SEAL_WRITE, 0);
    QFile reader;
    ASSERT_TRUE(reader.open(file.fileDescriptor(), QIODevice::ReadOnly));
    const std::optional<AppleEvent> reply = EventWireFormat::decodeEvent(reader.readAll());
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->directObject()) << "error " << reply->errorNumber();
    EXPECT_EQ(reply->directObject()->toText(), text);
    EXPECT_EQ(handled, 1);

    // The file method checks the caller's uid as the plain one does: AccessDenied, and "echo"
    // stays at one call.
    transport->setUidLookup([](const QString&) -> std::optional<uint> { return ::getuid() + 1; });
    const QDBusMessage refused = sendForFile();
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), QDBusError::errorString(QDBusError::AccessDenied));
    EXPECT_EQ(handled, 1);
}

TEST_F(EventBusTest, TheClientPrintsRepliesAsJsonAndExitsByOutcome)
{
    // The reply printed carries a "from": null key the argument lacked, so the output is compared
    // whole rather than with the input.
    Run run = client_({"tEst", "echo", R"({"obj":{"want":"docu","form":"indx","seld":1}})"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("{\"obj\":{\"want\":\"docu\",\"form\":\"indx\",\"seld\":1,\"from\":null}}\n"));
    // An argument that is not JSON is sent as text and printed back as a JSON string.
    run = client_({"tEst", "echo", "日本語 の 文"});
    EXPECT_EQ(run.out, QStringLiteral("\"日本語 の 文\"\n"));
    // --pid reaches the process-specific name; "echo" with no direct object replies with none, and
    // the client prints nothing and exits 0.
    run = client_({"--pid", QString::number(QCoreApplication::applicationPid()), "tEst", "echo"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, QString());

    run = client_({"tEst", "fail"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("-1728")) && run.err.contains(QStringLiteral("見つかりません。")))
        << run.err.toStdString();

    // Status 2 covers failures other than an event's own error: the 0.3 s timeout, a pid that is
    // not this program's, and an event id missing from the arguments.
    run = client_({"--timeout", "0.3", "tEst", "slow"});
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(run.err.isEmpty());
    run = client_({"--pid", "1", "tEst", "echo"});
    EXPECT_EQ(run.status, 2);
    run = client_({"tEst"});
    EXPECT_EQ(run.status, 2);
    // The dictionary with its codes, the very listing the Help window shows; no program needed.
    run = client_({"--list"}, false);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, ScriptingTerminology::bundledListing() + QLatin1Char('\n'));
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nreplace [cEd1 RPlc]"))) << run.out.left(300).toStdString();

    transport->setUidLookup([](const QString&) -> std::optional<uint> { return ::getuid() + 1; });
    // A refused caller also exits with 2, and standard error has to carry the refusal text checked
    // below.
    run = client_({"tEst", "echo"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("拒否"))) << run.err.toStdString();
}

// Values past what an argument may hold (128 KiB) come from a file or standard input, and an event
// that large travels in a sealed memory file.
TEST_F(EventBusTest, TheClientTakesLargeValuesFromAFileOrStandardInput)
{
    QByteArray value;
    // Each line mixes a quote, a backslash, a tab, the control byte 0x01 and characters of three
    // and four UTF-8 bytes, repeated past 5,000,000 bytes.
    while (value.size() < 5'000'000)
        value += "本文の一行 with \"ASCII\" \\ 𠮷\tand more\x01\n";
    const QString path = folder.write(QStringLiteral("contents.txt"), value);
    // Printed a slice at a time: escapes fall on every side of a slice's end.
    QString expected = QStringLiteral("\"")
                       + QString::fromUtf8(value)
                             .replace(QStringLiteral("\\"), QStringLiteral("\\\\"))
                             .replace(QStringLiteral("\""), QStringLiteral("\\\""))
                             .replace(QStringLiteral("\t"), QStringLiteral("\\t"))
                             .replace(QStringLiteral("\x01"), QStringLiteral("\\u0001"))
                             .replace(QStringLiteral("\n"), QStringLiteral("\\n"))
                       + QStringLiteral("\"\n");
    int events = 0;
    // "size" answers with the UTF-8 byte count of its direct text, so a value of megabytes is
    // checked by one number instead of being sent back.
    manager.setEventHandler(testClass, fourCharCode("size"), [&](const AppleEvent& e, AppleEvent& reply) {
        ++events;
        if (const EventDescriptor* direct = e.directObject())
            reply.setDirectObject(EventDescriptor::integer(direct->toText().value_or(QString()).toUtf8().size()));
    });

    // Of the two values, only this one comes back in full: key=@file with the key ---- reads the
    // direct object from the file, and "echo" returns it to be printed as JSON.
    Run run = client_({"tEst", "echo", "----=@" + path});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // Compared with == and printing only sizes, so a failure does not dump megabytes into the log.
    EXPECT_TRUE(run.out == expected) << run.out.size() << " of " << expected.size();
    // "@-" reads the value from standard input; a reply equal to value.size() shows that no byte
    // was lost on the way.
    run = client_({"tEst", "size", "@-"}, true, value);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QString::number(value.size()) + QLatin1Char('\n'));
    // The "echo" run does not touch events, so the one "size" call makes it 1.
    EXPECT_EQ(events, 1);

    // What cannot be read is named; nothing is sent.
    run = client_({"tEst", "size", "@" + folder.file(QStringLiteral("missing.txt"))});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("missing.txt"))) << run.err.toStdString();
    // The byte 0xE9 alone is not valid UTF-8, so the file is refused and the message names the
    // encoding.
    run = client_({"tEst", "size", "@" + folder.write(QStringLiteral("latin1.txt"), "caf\xe9")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("UTF-8"))) << run.err.toStdString();
    // Standard input is named twice in one call and refused, since it can be read only once.
    run = client_({"tEst", "size", "@-", "data=@-"}, true, "x");
    EXPECT_EQ(run.status, 2);
    // Text that begins with "@" is written as JSON.
    run = client_({"tEst", "echo", "\"@-\""});
    EXPECT_EQ(run.out, QStringLiteral("\"@-\"\n"));
    EXPECT_EQ(events, 1);
}

TEST_F(EventBusTest, AnEventInAFileMustBeSealed)
{
    const QByteArray bytes = EventWireFormat::encode(event("echo", EventDescriptor::text(QStringLiteral("封"))));
    // QDBusUnixFileDescriptor duplicates the descriptor, so closing the original right after
    // adding it leaves the message's copy open.
    const auto sendFile = [&](int fd) {
        QDBusMessage call = QDBusMessage::createMethodCall(EventBusLocation::serviceName(), EventBusLocation::objectPath(),
                                                           EventBusLocation::interfaceName(), EventBusLocation::sendFileMethod());
        call << QVariant::fromValue(QDBusUnixFileDescriptor(fd));
        ::close(fd);
        QDBusPendingCall pending = client.asyncCall(call, 10000);
        EXPECT_TRUE(test::spinUntil([&] { return pending.isFinished(); }, 15000));
        return pending.reply();
    };
    // Writable still: the sender could change it under the reader.
    const int open = ::memfd_create("event", MFD_CLOEXEC);
    // The file is made without MFD_ALLOW_SEALING and written in full, so only its missing seals
    // can explain the refusal.
    ASSERT_EQ(::write(open, bytes.constData(), size_t(bytes.size())), bytes.size());
    const QDBusMessage refused = sendFile(open);
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(handled, 0);

    // Sealed and holding the same bytes, it is accepted, and the reply comes back as a file to
    // read.
    const QDBusMessage answer = sendFile(wire::SealedFile::create("event", std::string_view(bytes.constData(), size_t(bytes.size()))));
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    QFile reader;
    ASSERT_TRUE(reader.open(qdbus_cast<QDBusUnixFileDescriptor>(answer.arguments().value(0)).fileDescriptor(), QIODevice::ReadOnly));
    const std::optional<AppleEvent> reply = EventWireFormat::decodeEvent(reader.readAll());
    ASSERT_TRUE(reply && reply->directObject());
    EXPECT_EQ(reply->directObject()->toText(), QStringLiteral("封"));
    EXPECT_EQ(handled, 1);
}

// A file past what the program takes is answered with its refusal, unread (sparse here: 1 GiB
// that costs nothing until someone reads it).
TEST_F(EventBusTest, AnEventFileLargerThanTheLimitIsRefusedUnread)
{
    QByteArray head = EventWireFormat::encode(event("echo", EventDescriptor::text(QStringLiteral("x"))));
    const qint64 size = qint64(1) << 30;
    // Bytes 4 to 7 are overwritten big-endian with size − 8: 2^30 − 8 = 1,073,741,816, or 3F FF FF
    // F8, so the head agrees with a 1 GiB file.
    for (int i = 0; i < 4; ++i) head[4 + i] = char(quint32(size - 8) >> (24 - 8 * i));
    const int fd = ::memfd_create("event", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, head.constData(), size_t(head.size())), head.size());
    // ftruncate grows the file to 1 GiB without writing, and all four seals follow, so only its
    // size can get it refused.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL), 0);
    QDBusMessage call = QDBusMessage::createMethodCall(EventBusLocation::serviceName(), EventBusLocation::objectPath(),
                                                       EventBusLocation::interfaceName(), EventBusLocation::sendFileMethod());
    call << QVariant::fromValue(QDBusUnixFileDescriptor(fd));
    ::close(fd);
    QDBusPendingCall pending = client.asyncCall(call, 10000);
    ASSERT_TRUE(test::spinUntil([&] { return pending.isFinished(); }, 15000));
    const QDBusMessage answer = pending.reply();
    // Even refused, the answer is a reply holding a file; its error quotes the size with thousands
    // separators, and no handler ran.
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    QFile reader;
    ASSERT_TRUE(reader.open(qdbus_cast<QDBusUnixFileDescriptor>(answer.arguments().value(0)).fileDescriptor(), QIODevice::ReadOnly));
    const std::optional<AppleEvent> reply = EventWireFormat::decodeEvent(reader.readAll());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->errorNumber(), AppleEventManager::eventTooLarge);
    EXPECT_TRUE(reply->errorString().contains(QStringLiteral("1,073,741,824"))) << reply->errorString().toStdString();
    EXPECT_EQ(handled, 0);
}

TEST_F(EventBusTest, TheClientFindsTheBusThroughTheAddressFile)
{
    // With no session bus address in its environment and no address file yet, the client has
    // nowhere to send.
    Run run = client_({"tEst", "echo", "1"}, false);
    EXPECT_EQ(run.status, 2);  // nothing says where the bus is
    ASSERT_TRUE(EventBusLocation::writeAddressFile(bus.address()));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(EventBusLocation::addressFilePath()).constData(), &status), 0);
    // The address file must be readable and writable by its owner alone, mode 0600.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    run = client_({"tEst", "echo", "1"}, false);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("1\n"));
    // Removal takes an address and leaves the file alone when it does not match the one written;
    // only the matching address deletes it.
    EventBusLocation::removeAddressFile(QStringLiteral("unix:path=/elsewhere"));
    EXPECT_TRUE(QFileInfo::exists(EventBusLocation::addressFilePath()));
    EventBusLocation::removeAddressFile(bus.address());
    EXPECT_FALSE(QFileInfo::exists(EventBusLocation::addressFilePath()));
}

TEST_F(EventBusTest, TheClientGoesOnToTheNextBusWhenTheSessionBusHasNoProgram)
{
    test::PrivateBus empty;
    ASSERT_TRUE(EventBusLocation::writeAddressFile(bus.address()));
    // The session bus given is a second private bus with no transport, so the client has to go on
    // to the bus named in the address file to get an answer.
    Run run = client_({"tEst", "echo", "\"here\""}, false, {}, empty.address());
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("\"here\"\n"));
    EXPECT_EQ(handled, 1);
    EventBusLocation::removeAddressFile(bus.address());
    // With the address file gone the empty bus is all that is left: status 2 with the not-found
    // message, and handled stays 1.
    run = client_({"tEst", "echo", "1"}, false, {}, empty.address());
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("実行中のKorimadoが見つかりません。"))) << run.err.toStdString();
    EXPECT_EQ(handled, 1);
}

