#pragma once

#include "platform/events/AppleEventManager.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace korimado {

// Serves events over a D-Bus connection: the object "/AppleEvents" with one method of the interface
// EventBusLocation::interfaceName(), Send(ay) → ay, taking an event and answering its reply in the wire form. Calls arrive on the
// main thread and go to the event manager; a reply its handler gives later goes out then, and
// the bus is served meanwhile. Only processes of this user are served: any other caller gets
// AccessDenied and nothing runs.
class DBusEventTransport : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    // The largest message a bus carries: a reply that would not fit becomes an error reply.
    static constexpr qint64 maximumReplySize = qint64(128) << 20;
    static constexpr int replyTooLarge = -10000;
    static constexpr int malformedEvent = AppleEventManager::malformedEvent;

    explicit DBusEventTransport(QDBusConnection connection, AppleEventManager& manager = AppleEventManager::shared(),
                                QObject* parent = nullptr);
    ~DBusEventTransport() override;

    // Exports the object and takes this process's name; with claimFirstInstanceName also the
    // program's name, when no other process holds it. False when the object or the process name
    // could not be registered.
    bool start(bool claimFirstInstanceName);
    // Takes the program's name now, when no other process holds it (its holder may have ended).
    bool claimFirstInstanceName();
    bool ownsFirstInstanceName() const { return ownsFirstInstanceName_; }
    QDBusConnection connection() const { return connection_; }

    // Which user a caller (a unique bus name) runs as; none when the bus cannot say. The bus
    // answers by default; tests put another answer here.
    using UidLookup = std::function<std::optional<uint>(const QString& sender)>;
    void setUidLookup(UidLookup lookup);

    // The reply's bytes, or none when it would exceed limit (exposed for tests of the limit).
    static QByteArray encodeReply(const AppleEvent& reply, qint64 limit = maximumReplySize);

public Q_SLOTS:
    QByteArray Send(const QByteArray& event);
    // The same, the reply's bytes handed over in a sealed memory file: a bus carries a message a
    // few kilobytes per turn of its loop (64 MiB of text take seconds), a descriptor at once.
    QDBusUnixFileDescriptor SendForFile(const QByteArray& event);
    // The event in a sealed memory file (one anybody may still change is refused), the reply in
    // another: a value of megabytes reaches the program at once. A file larger than the event
    // manager takes is answered with its refusal, never mapped.
    QDBusUnixFileDescriptor SendFile(const QDBusUnixFileDescriptor& event);

private:
    // How a reply travels back to the call it answers.
    using Respond = std::function<QDBusMessage(const QDBusMessage& call, const AppleEvent& reply)>;
    // Hands bytes in the wire form to the event manager and sends the reply made by respond when
    // it comes; nothing runs when the caller is refused.
    void answer(QByteArrayView bytes, Respond respond);
    // The reply's bytes in a sealed file, or an error reply when it cannot be written.
    static QDBusMessage replyFile(const QDBusMessage& call, const AppleEvent& reply);
    bool isOwnUser(const QString& sender);

    QDBusConnection connection_;
    AppleEventManager& manager_;
    UidLookup uidLookup_;
    std::map<QString, std::optional<uint>> knownUids_;
    bool registered_ = false;
    bool ownsFirstInstanceName_ = false;
    QString processName_;
};

}  // namespace korimado
