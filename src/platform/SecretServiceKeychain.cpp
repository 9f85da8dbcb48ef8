#include "platform/SecretServiceKeychain.h"

#include <QCoro/QCoroSignal>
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
    if (!finished)
        co_await qCoro(&job, &QKeychain::Job::finished);
    co_return statusOf(job.error());
}

QString serviceName()
{
    return Keychain::service.toString();
}

} // namespace

Keychain& Keychain::standard()
{
    static SecretServiceKeychain keychain;
    return keychain;
}

QCoro::Task<KeychainReadResult> SecretServiceKeychain::read(QString account, KeychainInteraction /*interaction*/)
{
    QKeychain::ReadPasswordJob job(serviceName());
    job.setKey(account);
    const KeychainStatus status = co_await run(job);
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
    co_return co_await run(job);
}

QCoro::Task<KeychainListResult> SecretServiceKeychain::accounts()
{
    co_return KeychainListResult{KeychainStatus::unimplemented, {}};
}

} // namespace qm
