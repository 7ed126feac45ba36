/*
 * Reveals a path in the file manager over the session D-Bus, with a test hook and a plain
 * folder-opening fallback. reveal first uses an installed handler, then tries the FileManager1
 * ShowItems call. When the bus is missing or the call fails, it opens the parent folder instead;
 * both routes build the address with fileURI.
 */
#include "platform/ui/FileManagerReveal.h"

#include "platform/foundation/FilePath.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace korimado {

namespace {

std::function<void(const QString&)>& handlerSlot()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

void openContainingFolder(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromEncoded(FileManagerReveal::fileURI(QFileInfo(path).path()).toLatin1()));
}

}  // namespace

QString FileManagerReveal::fileURI(const QString& path)
{
    // Slashes stay literal and every other byte outside the unreserved set is percent-encoded, so
    // the result is pure ASCII for toLatin1 and fromEncoded.
    return QStringLiteral("file://") + QString::fromLatin1(encodedFileName(standardizedPath(path)).toPercentEncoding("/"));
}

void FileManagerReveal::setHandler(std::function<void(const QString&)> handler)
{
    handlerSlot() = std::move(handler);
}

void FileManagerReveal::reveal(const QString& path)
{
    if (handlerSlot()) {
        handlerSlot()(path);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{fileURI(path)} << QString();
    // Asynchronous, so a file manager that is slow to start never holds up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* done) {
        // Any error, including the five-second timeout, falls back to opening the folder; the
        // watcher is freed either way.
        if (QDBusPendingReply<>(*done).isError()) openContainingFolder(path);
        done->deleteLater();
    });
}

}  // namespace korimado
