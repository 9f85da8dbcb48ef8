#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace qm {

// Outcome of one keychain call. The numbers are what error messages show as
// the status, so they stay fixed.
enum class KeychainStatus : qint32 {
    success = 0,
    // The backend cannot do this at all (listing items, for one).
    unimplemented = -4,
    // The user dismissed the keyring's unlock prompt.
    userCanceled = -128,
    // No keyring service is reachable (no Secret Service on the session bus).
    notAvailable = -25291,
    // The keyring refused access for a reason other than the user's answer.
    authFailed = -25293,
    duplicateItem = -25299,
    itemNotFound = -25300,
    // Reading the item would need the user's interaction, which the call forbade.
    interactionNotAllowed = -25308,
    otherFailure = -1,
};

[[nodiscard]] constexpr qint32 statusCode(KeychainStatus status)
{
    return static_cast<qint32>(status);
}

enum class KeychainInteraction { forbidden, allowed };

struct KeychainReadResult
{
    KeychainStatus status = KeychainStatus::otherFailure;
    // The stored bytes when `status` is success; may be empty.
    QByteArray data;
};

struct KeychainListResult
{
    KeychainStatus status = KeychainStatus::otherFailure;
    // Item names when `status` is success.
    QStringList accounts;
};

// Generic secret items of the application, each named by an account text,
// all under the one service "com.quillmarsh.app". Items are never synchronised
// off this machine.
//
// Every call is asynchronous and must be awaited on a thread that runs an
// event loop (the main thread). No call throws: failures are statuses.
class Keychain
{
public:
    static constexpr QStringView service = u"com.quillmarsh.app";

    virtual ~Keychain() = default;

    // `itemNotFound` when there is no such item.
    [[nodiscard]] virtual QCoro::Task<KeychainReadResult> read(QString account, KeychainInteraction interaction) = 0;
    // Creates the item or replaces its value in place: a failed write leaves
    // any previous value as it was.
    [[nodiscard]] virtual QCoro::Task<KeychainStatus> write(QString account, QByteArray data) = 0;
    // `itemNotFound` when there was no such item.
    [[nodiscard]] virtual QCoro::Task<KeychainStatus> remove(QString account) = 0;
    // Every item of the service; `unimplemented` where the backend cannot list.
    [[nodiscard]] virtual QCoro::Task<KeychainListResult> accounts() = 0;

protected:
    Keychain() = default;
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;
};

} // namespace qm
