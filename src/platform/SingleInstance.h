#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QLocalServer;

namespace qm {

// Keeps the program to one running instance per user. A second start (the
// desktop's scheme handler starting `quillmarsh <callback URL>`, or the user
// starting it again) hands its arguments to the running instance and quits.
// The socket lives in the user's runtime folder and is open to the user only.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    [[nodiscard]] static QString defaultServerName();

    // Passes `arguments` to the running instance. True when one took them:
    // this process should then quit.
    [[nodiscard]] bool handOff(const QStringList& arguments,
                               std::chrono::milliseconds timeout = std::chrono::seconds(2)) const;

    // Becomes the running instance (replacing a socket left behind by one
    // that crashed). False when the socket cannot be made.
    bool listen();
    // Stops being the running instance: the socket goes, so that a start
    // from now on runs by itself instead of handing off to this process.
    void close();

Q_SIGNALS:
    // Another start's arguments (without the program name).
    void argumentsReceived(const QStringList& arguments);

private:
    void readConnection();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

} // namespace qm
