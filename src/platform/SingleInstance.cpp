/*
 * Passes one start's command-line arguments to a process that is already running, over a local
 * socket. The sender writes one JSON line and blocks until the reply or a timeout; the receiver
 * works from socket signals, replies, disconnects and then emits the decoded list. A start has to
 * try handOff before listen, because listen removes an existing socket of the same name when it
 * cannot bind to it.
 */
#include "platform/SingleInstance.h"

#include "core/AppLogger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace qm {

namespace {

// Far above any callback URL; a peer that sends more is not ours.
constexpr qint64 maximumMessageSize = 64 * 1024;
constexpr char acknowledgement[] = "ok\n";

QByteArray encodeArguments(const QStringList& arguments)
{
    // Compact JSON holds no raw newline, and one inside an argument is escaped, so the newline
    // added here marks the end of the message.
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QStringList> decodeArguments(const QByteArray& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue& value : document.array()) {
        // One element that is not a string rejects the whole message; an empty array is valid and
        // gives an empty list.
        if (!value.isString())
            return std::nullopt;
        arguments.append(value.toString());
    }
    return arguments;
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/quillmarsh.socket");
}

bool SingleInstance::handOff(const QStringList& arguments, std::chrono::milliseconds timeout) const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(int(timeout.count())))
        return false;
    socket.write(encodeArguments(arguments));
    if (!socket.waitForBytesWritten(int(timeout.count())))
        return false;
    // sizeof counts the terminating zero, so this waits for 4 - 1 = 3 bytes. Each wait gets the
    // full timeout again.
    while (socket.bytesAvailable() < qint64(sizeof(acknowledgement) - 1)) {
        if (!socket.waitForReadyRead(int(timeout.count())))
            break;
    }
    // Without the acknowledgement the running instance is hung; starting a
    // second one beside it would not help.
    if (!socket.readAll().startsWith(acknowledgement))
        AppLogger::general().error(QStringLiteral("The running instance did not acknowledge the hand-off"));
    return true;
}

bool SingleInstance::listen()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readConnection);
    }
    if (m_server->isListening())
        return true;
    if (m_server->listen(m_serverName))
        return true;
    // A leftover socket file blocks the name, so it is removed and listening is tried once more.
    QLocalServer::removeServer(m_serverName);
    if (m_server->listen(m_serverName))
        return true;
    AppLogger::general().error(QStringLiteral("Could not listen for other starts: %1"), pub(m_server->errorString()));
    return false;
}

void SingleInstance::close()
{
    if (m_server)
        m_server->close();
}

void SingleInstance::readConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Checked before looking for a newline, so a peer that never ends its line cannot grow
            // the buffer without limit.
            if (socket->bytesAvailable() > maximumMessageSize) {
                socket->abort();
                return;
            }
            // The line may arrive in pieces; a later readyRead continues with the bytes still
            // buffered.
            if (!socket->canReadLine())
                return;
            const auto arguments = decodeArguments(socket->readLine(maximumMessageSize));
            if (arguments)
                socket->write(acknowledgement);
            socket->disconnectFromServer();
            if (!arguments) {
                AppLogger::general().error(QStringLiteral("Ignored an unreadable message from another start"));
                return;
            }
            Q_EMIT argumentsReceived(*arguments);
        });
    }
}

} // namespace qm
