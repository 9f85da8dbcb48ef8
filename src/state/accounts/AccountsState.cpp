#include "state/accounts/AccountsState.h"

#include "core/JsonCoding.h"
#include "platform/SettingsStore.h"
#include "services/store/DatabaseService.h"
#include "state/AssignIfChanged.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qm {

AccountsState::AccountsState(SettingsStore& settings, DatabaseService& database, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_database(database)
{
}

void AccountsState::setAccounts(const QList<EmailAccount>& accounts)
{
    m_accounts = accounts;
    Q_EMIT accountsReset();
    listChanged();
}

void AccountsState::setCurrentAccount(const std::optional<EmailAccount>& account)
{
    if (assignIfChanged(m_currentAccount, account))
        Q_EMIT currentAccountChanged();
}

void AccountsState::appendAccount(const EmailAccount& account)
{
    m_accounts.append(account);
    Q_EMIT accountInserted(int(m_accounts.size() - 1), account.id);
    listChanged();
}

bool AccountsState::updateAccount(const EmailAccount& account)
{
    const qsizetype index = indexOf(account.id);
    if (index < 0)
        return false;
    m_accounts[index] = account;
    Q_EMIT accountUpdated(int(index), account.id);
    listChanged();
    return true;
}

bool AccountsState::removeAccount(const QUuid& id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return false;
    m_accounts.removeAt(index);
    Q_EMIT accountRemoved(int(index), id);
    listChanged();
    return true;
}

qsizetype AccountsState::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_accounts.size(); ++i) {
        if (m_accounts[i].id == id)
            return i;
    }
    return -1;
}

std::optional<EmailAccount> AccountsState::account(const QUuid& id) const
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    return m_accounts.at(index);
}

QSet<QUuid> AccountsState::activeAccountIds() const
{
    QSet<QUuid> ids;
    ids.reserve(m_accounts.size());
    for (const EmailAccount& account : m_accounts)
        ids.insert(account.id);
    return ids;
}

QHash<QString, QUuid> AccountsState::accountIdsByAddress() const
{
    QHash<QString, QUuid> map;
    for (const EmailAccount& account : m_accounts)
        map.insert(account.email.toLower(), account.id);
    return map;
}

std::optional<QList<EmailAccount>> AccountsState::readStoredAccounts() const
{
    const std::optional<QByteArray> data = m_settings.data(accountsKey.toString());
    if (!data || data->isEmpty())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isArray())
        return std::nullopt;
    QList<EmailAccount> accounts;
    try {
        for (const QJsonValue& element : document.array()) {
            if (!element.isObject())
                return std::nullopt;
            accounts.append(EmailAccount::fromJson(element.toObject()));
        }
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
    return accounts;
}

void AccountsState::restoreCurrentAccount()
{
    const std::optional<QString> text = m_settings.string(currentAccountIdKey.toString());
    const std::optional<QUuid> id = text ? json::parseUuid(*text) : std::nullopt;
    if (!id)
        return;
    const qsizetype index = indexOf(*id);
    setCurrentAccount(index < 0 ? std::nullopt : std::optional(m_accounts[index]));
}

void AccountsState::saveSettings() const
{
    QJsonArray array;
    for (const EmailAccount& account : m_accounts)
        array.append(account.toSettingsJson());
    m_settings.setData(accountsKey.toString(), QJsonDocument(array).toJson(QJsonDocument::Compact));

    const std::optional<QString> currentId = m_currentAccount ? std::optional(json::uuidText(m_currentAccount->id))
                                                              : std::nullopt;
    m_settings.setString(currentAccountIdKey.toString(), currentId);
}

void AccountsState::listChanged()
{
    m_database.setActiveAccountIds(activeAccountIds());
    Q_EMIT accountsChanged();
}

} // namespace qm
