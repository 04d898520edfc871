/*
 * Passes a file list from a second start of the program to the running one over a local socket.
 * HandOver sends one message and waits for a one-byte answer; takeConnection receives it and
 * reports the list through FilesHandedOver. A message is a qint64 length followed by that many
 * bytes of a serialized QStringList. Call Listen only after HandOver has returned false, because
 * Listen may remove a socket already at that name.
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace mc::app {

namespace {
// A list of files larger than this is no hand-over of ours.
constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;
const char kAck = 'k';
} // namespace

// The folder's hash separates programs with different data folders, and 16 hex digits keep the
// path short, as socket paths have a small length limit.
QString SingleInstance::SocketNameFor(const QString& dataFolder) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray key =
        QCryptographicHash::hash(QDir(dataFolder).absolutePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    return folder +
           QStringLiteral("/mediaconv-%1-%2.socket").arg(::getuid()).arg(QString::fromLatin1(key));
}

bool SingleInstance::HandOver(const QString& socketName, const QStringList& files, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out << files;
    }
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        // The length counts the body alone: an empty list has a 4-byte body, so 12 bytes go out.
        out << qint64(body.size());
    }
    message += body;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The first program answers once it has the list.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.read(1) == QByteArray(1, kAck);
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

bool SingleInstance::Listen(const QString& socketName) {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketName)) {
        // Nobody answered there (the caller tried to hand over first): a socket left behind.
        QLocalServer::removeServer(socketName);
        if (!m_server->listen(socketName))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::takeConnection);
    return true;
}

void SingleInstance::takeConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Data may arrive in pieces, so this can run several times per message; the length is only
        // peeked at, and nothing is consumed until the whole message is there. With a length of
        // 100 it waits for 108 bytes.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            if (socket->property("done").toBool())
                return;
            const QByteArray head = socket->peek(sizeof(qint64));
            if (head.size() < int(sizeof(qint64)))
                return;
            qint64 size = 0;
            QDataStream sizeIn(head);
            sizeIn >> size;
            if (size < 0 || size > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(sizeof(qint64)) + size)
                return;
            socket->read(sizeof(qint64));
            QStringList files;
            QDataStream filesIn(socket->read(size));
            filesIn >> files;
            socket->setProperty("done", true);
            socket->write(QByteArray(1, kAck));
            // Pushes the answer out before the slots run, so HandOver need not wait for them.
            socket->flush();
            // Relative paths are dropped, as the sender's working folder is not known here; the
            // signal goes out even when the list is empty.
            QStringList absolute;
            for (const QString& f : files)
                if (QDir::isAbsolutePath(f))
                    absolute << f;
            emit FilesHandedOver(absolute);
        });
    }
}

} // namespace mc::app
