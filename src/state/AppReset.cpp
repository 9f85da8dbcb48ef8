/*
 * Clears three stores in turn, with the account ids gathered up front as the link between them,
 * because each token is deleted by its account's id. A failure at the first store ends the run,
 * while one at the last is logged and passed over.
 */
#include "state/AppReset.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "platform/SettingsStore.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/KeychainService.h"
#include "state/accounts/AccountsState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QList<QUuid> storedAccountIds(const SettingsStore& settings)
{
    const std::optional<QByteArray> data = settings.data(AccountsState::accountsKey.toString());
    QList<QUuid> ids;
    if (!data)
        return ids;
    // Unparsable data gives an empty array, and an entry that is no object or has no text id gives
    // a null id, so bad input drops out without an error.
    for (const QJsonValue& entry : QJsonDocument::fromJson(*data).array()) {
        const QUuid id(entry.toObject().value(u"id"_s).toString());
        if (!id.isNull())
            ids.append(id);
    }
    return ids;
}

} // namespace

AppReset::AppReset(ApplicationPasswordService& passwords, SettingsStore& settings, KeychainService& keychain,
                   AccountsState& accounts)
    : m_passwords(passwords)
    , m_settings(settings)
    , m_keychain(keychain)
    , m_accounts(accounts)
{
}

QList<QUuid> AppReset::accountIds() const
{
    QList<QUuid> ids;
    for (const EmailAccount& account : m_accounts.accounts())
        ids.append(account.id);
    for (const QUuid& id : storedAccountIds(m_settings)) {
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

QCoro::Task<void> AppReset::reset()
{
    // Read before the settings go, since they hold the stored list.
    const QList<QUuid> ids = accountIds();
    // Members are used again after this suspension, so this object and the services it refers to
    // must outlive the returned task.
    co_await m_passwords.resetMasterKey();
    for (const QString& key : m_settings.keys())
        m_settings.remove(key);
    for (const QUuid& id : ids) {
        // The handler sits inside the loop so that one failing token does not keep the remaining
        // ones from being deleted.
        try {
            co_await m_keychain.deleteToken(id, TokenType::refreshToken);
        } catch (...) {
            AppLogger::auth().error(u"Failed to delete refresh token during reset: %1"_s,
                                    errorDescription(std::current_exception()));
        }
    }
}

} // namespace qm
