#include "platform/SecretServiceKeychain.h"

#include "core/PendingWait.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <qt6keychain/keychain.h>

namespace qm {

namespace {

KeychainStatus statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return KeychainStatus::success;
    case QKeychain::EntryNotFound:
        return KeychainStatus::itemNotFound;
    case QKeychain::AccessDeniedByUser:
        return KeychainStatus::userCanceled;
    case QKeychain::AccessDenied:
        return KeychainStatus::authFailed;
    case QKeychain::NoBackendAvailable:
        return KeychainStatus::notAvailable;
    case QKeychain::NotImplemented:
        return KeychainStatus::unimplemented;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    return KeychainStatus::otherFailure;
}

// Starts the job and waits for it to finish, also when it finishes at once.
QCoro::Task<KeychainStatus> run(QKeychain::Job& job)
{
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &job, [&finished] { finished = true; });
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    if (!finished) {
        const PendingWait pending;
        co_await qCoro(&job, &QKeychain::Job::finished);
    }
    co_return statusOf(job.error());
}

QString serviceName()
{
    return Keychain::service.toString();
}

using Attributes = QMap<QString, QString>;

// The Secret Service answers a lookup in a keyring whose unlock prompt was
// dismissed or could not be shown exactly like a lookup of a missing item.
// Its item search tells the two apart: it lists locked matches separately.
// The attributes are those QtKeychain gives its items. Any failure of the
// search (KWallet, no such service) leaves the first answer standing.
QCoro::Task<bool> isInLockedCollection(QString account)
{
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    Q_UNUSED(registered);
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    const Attributes attributes{{QStringLiteral("user"), account}, {QStringLiteral("server"), serviceName()}};
    search << QVariant::fromValue(attributes);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    constexpr int searchTimeoutMs = 5000;
    QDBusMessage reply;
    {
        const PendingWait pending;
        reply = co_await bus.asyncCall(search, searchTimeoutMs);
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        co_return false;
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    co_return !locked.isEmpty();
}

// What a lookup that found nothing really means.
QCoro::Task<KeychainStatus> confirmAbsent(QString account)
{
    const bool locked = co_await isInLockedCollection(account);
    co_return locked ? KeychainStatus::authFailed : KeychainStatus::itemNotFound;
}

} // namespace

QCoro::Task<KeychainReadResult> SecretServiceKeychain::read(QString account, KeychainInteraction /*interaction*/)
{
    QKeychain::ReadPasswordJob job(serviceName());
    job.setKey(account);
    const KeychainStatus status = co_await run(job);
    if (status == KeychainStatus::itemNotFound) {
        const KeychainStatus confirmed = co_await confirmAbsent(account);
        co_return KeychainReadResult{confirmed, {}};
    }
    if (status != KeychainStatus::success)
        co_return KeychainReadResult{status, {}};
    co_return KeychainReadResult{status, job.binaryData()};
}

QCoro::Task<KeychainStatus> SecretServiceKeychain::write(QString account, QByteArray data)
{
    // The Secret Service replaces an item with the same attributes in one
    // step, so the old value stays until the new one is stored.
    QKeychain::WritePasswordJob job(serviceName());
    job.setKey(account);
    job.setBinaryData(data);
    co_return co_await run(job);
}

QCoro::Task<KeychainStatus> SecretServiceKeychain::remove(QString account)
{
    QKeychain::DeletePasswordJob job(serviceName());
    job.setKey(account);
    const KeychainStatus status = co_await run(job);
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
        co_return status;
    // A locked item is skipped, not deleted; reporting that as done would
    // let a reset keep the old key.
    const bool locked = co_await isInLockedCollection(account);
    co_return locked ? KeychainStatus::authFailed : status;
}

QCoro::Task<KeychainListResult> SecretServiceKeychain::accounts()
{
    co_return KeychainListResult{KeychainStatus::unimplemented, {}};
}

} // namespace qm
