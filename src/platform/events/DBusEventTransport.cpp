/*
 * Exports this object on a D-Bus connection under a per-process name and, optionally, the
 * program's shared name, and turns slot calls into event dispatches. Each slot checks the caller's
 * user through a cached uid lookup, marks its reply as delayed and hands the bytes to the event
 * manager. The manager's callback builds the bus reply with a Respond function, as inline bytes or
 * as a sealed memory file, and sends it on the connection. start must succeed before a shared name
 * can be claimed, and the destructor releases only what start registered.
 */
#include "platform/events/DBusEventTransport.h"

#include "platform/events/EventBusLocation.h"
#include "platform/events/EventWireFormat.h"
#include "platform/foundation/Bundle.h"
#include "platform/wire/MappedFile.h"
#include "platform/wire/SealedFile.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace korimado {

DBusEventTransport::DBusEventTransport(QDBusConnection connection, AppleEventManager& manager, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), manager_(manager)
{
    // The default lookup asks the bus which uid owns a connection name; any failure gives none,
    // which isOwnUser treats as another user.
    uidLookup_ = [this](const QString& sender) -> std::optional<uint> {
        QDBusConnectionInterface* bus = connection_.interface();
        if (!bus)
            return std::nullopt;
        const QDBusReply<uint> uid = bus->serviceUid(sender);
        if (!uid.isValid())
            return std::nullopt;
        return uid.value();
    };
}

DBusEventTransport::~DBusEventTransport()
{
    // Nothing was exported or owned unless start succeeded.
    if (!registered_)
        return;
    connection_.unregisterObject(EventBusLocation::objectPath());
    if (QDBusConnectionInterface* bus = connection_.interface()) {
        bus->unregisterService(processName_);
        if (ownsFirstInstanceName_)
            bus->unregisterService(EventBusLocation::serviceName());
    }
}

bool DBusEventTransport::start(bool claimFirstInstanceName)
{
    // A repeated call returns true without registering again; a disconnected connection gives
    // false.
    if (registered_ || !connection_.isConnected())
        return registered_;
    QDBusConnectionInterface* bus = connection_.interface();
    if (!bus)
        return false;
    // Exports every public slot, so Send, SendForFile and SendFile all become bus methods.
    if (!connection_.registerObject(EventBusLocation::objectPath(), EventBusLocation::interfaceName(), this,
                                   QDBusConnection::ExportAllSlots))
        return false;
    processName_ = EventBusLocation::processServiceName(QCoreApplication::applicationPid());
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> own =
        bus->registerService(processName_, QDBusConnectionInterface::DontQueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
    if (!own.isValid() || own.value() != QDBusConnectionInterface::ServiceRegistered) {
        // Undoes the export, so a failed start leaves nothing registered and may be tried again.
        connection_.unregisterObject(EventBusLocation::objectPath());
        return false;
    }
    registered_ = true;
    if (claimFirstInstanceName)
        this->claimFirstInstanceName();
    return true;
}

bool DBusEventTransport::claimFirstInstanceName()
{
    // Without a successful start there is no bus to claim from.
    QDBusConnectionInterface* bus = registered_ ? connection_.interface() : nullptr;
    if (!bus || ownsFirstInstanceName_)
        return ownsFirstInstanceName_;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> first =
        bus->registerService(EventBusLocation::serviceName(), QDBusConnectionInterface::DontQueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
    // Any answer but ServiceRegistered, such as a name another process holds, leaves the flag
    // false, so a later call can try again.
    ownsFirstInstanceName_ = first.isValid() && first.value() == QDBusConnectionInterface::ServiceRegistered;
    return ownsFirstInstanceName_;
}

void DBusEventTransport::setUidLookup(UidLookup lookup)
{
    uidLookup_ = std::move(lookup);
    // Cached answers came from the old lookup and are dropped.
    knownUids_.clear();
}

bool DBusEventTransport::isOwnUser(const QString& sender)
{
    // A unique name is never given to another connection, so what the bus said stays true.
    auto known = knownUids_.find(sender);
    // A failed lookup is cached as well, so that caller stays refused without the bus being asked
    // again.
    if (known == knownUids_.end())
        known = knownUids_.emplace(sender, uidLookup_ ? uidLookup_(sender) : std::nullopt).first;
    // Served only when a uid was found and it equals this process's real uid.
    return known->second && *known->second == ::getuid();
}

QByteArray DBusEventTransport::encodeReply(const AppleEvent& reply, qint64 limit)
{
    // Measured before encoding, so an oversized reply is never built; with the default 128 MiB
    // limit, limit >> 20 puts 128 in the message.
    if (EventWireFormat::encodedSize(reply) <= limit)
        return EventWireFormat::encode(reply);
    AppleEvent tooLarge = AppleEvent::reply();
    tooLarge.setError(replyTooLarge, QStringLiteral("応答が大きすぎてバスで送れません（上限 %1 MiB）。").arg(limit >> 20));
    return EventWireFormat::encode(tooLarge);
}

void DBusEventTransport::answer(QByteArrayView bytes, Respond respond)
{
    // Only a call arriving over the bus has a message to answer; a direct C++ call does nothing.
    if (!calledFromDBus())
        return;
    if (!isOwnUser(message().service())) {
        sendErrorReply(QDBusError::AccessDenied, Bundle::configuration().name + QStringLiteral(" answers only its own user."));
        return;
    }
    // The slot's return value is then not used as the reply; the real one is sent from the
    // callback, possibly after this returns.
    setDelayedReply(true);
    // The call and connection are captured by value: the callback may run after this slot returns,
    // when the context no longer refers to this call.
    manager_.dispatch(bytes, [call = message(), bus = connection(), respond = std::move(respond)](AppleEvent reply) {
        QDBusConnection(bus).send(respond(call, reply));
    });
}

QByteArray DBusEventTransport::Send(const QByteArray& bytes)
{
    answer(bytes, [](const QDBusMessage& call, const AppleEvent& reply) {
        // Inline bytes; encodeReply swaps in an error reply past maximumReplySize.
        return call.createReply(QVariant::fromValue(encodeReply(reply)));
    });
    return {};
}

QDBusUnixFileDescriptor DBusEventTransport::SendForFile(const QByteArray& bytes)
{
    answer(bytes, &DBusEventTransport::replyFile);
    return {};
}

QDBusUnixFileDescriptor DBusEventTransport::SendFile(const QDBusUnixFileDescriptor& event)
{
    if (!calledFromDBus())
        return {};
    // Another user's file is not even looked at.
    if (!isOwnUser(message().service())) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Korimado answers only its own user."));
        return {};
    }
    struct stat status {};
    const int fd = event.isValid() ? event.fileDescriptor() : -1;
    // Only a regular, sealed file is taken, so the size fstat gave stays its size through mapping.
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !wire::SealedFile::isSealed(fd)) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The event must come in a sealed memory file."));
        return {};
    }
    if (const std::optional<AppleEvent> refusal = AppleEventManager::refusalOfSize(status.st_size)) {
        // Even the refusal goes out through the delayed path, as a file like any other answer of
        // this slot.
        setDelayedReply(true);
        connection().send(replyFile(message(), *refusal));
        return {};
    }
    const std::optional<wire::MappedFile> file = wire::MappedFile::map(fd);
    if (!file) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("The event could not be read: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    const std::string_view bytes = file->bytes();
    // The mapping lives until this slot returns; dispatch reads the bytes before it returns.
    answer(QByteArrayView(bytes.data(), qsizetype(bytes.size())), &DBusEventTransport::replyFile);
    return {};
}

QDBusMessage DBusEventTransport::replyFile(const QDBusMessage& call, const AppleEvent& reply)
{
    // Encoded in huge pages and copied into the file by the kernel.
    const QByteArray encoded = EventWireFormat::encode(reply);
    const int fd = wire::SealedFile::create("korimado-reply", std::string_view(encoded.constData(), size_t(encoded.size())));
    if (fd < 0)
        return call.createErrorReply(QDBusError::Failed,
                                     QStringLiteral("The reply could not be written: ") + QString::fromLocal8Bit(std::strerror(errno)));
    QDBusUnixFileDescriptor file(fd);  // keeps a duplicate
    ::close(fd);
    return call.createReply(QVariant::fromValue(file));
}

}  // namespace korimado
