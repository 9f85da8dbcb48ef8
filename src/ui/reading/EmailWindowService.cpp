#include "ui/reading/EmailWindowService.h"

#include "models/Email.h"
#include "models/EmailList.h"
#include "ui/reading/LoadedMessage.h"

using namespace Qt::StringLiterals;

namespace qm {

EmailWindowService::EmailWindowService(QObject* parent)
    : QAbstractListModel(parent)
{
}

int EmailWindowService::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_windows.size());
}

QVariant EmailWindowService::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Window& window = m_windows.at(index.row());
    switch (role) {
    case WindowIdRole:
        return window.id;
    case Qt::DisplayRole:
    case EmailIdRole:
        return window.key.id;
    case AccountIdRole:
        return window.key.providerAccountId.toString(QUuid::WithoutBraces).toUpper();
    default:
        return {};
    }
}

QHash<int, QByteArray> EmailWindowService::roleNames() const
{
    return {{WindowIdRole, "windowId"}, {EmailIdRole, "emailId"}, {AccountIdRole, "accountId"}};
}

void EmailWindowService::open(const EmailKey& key)
{
    if (key.id.isEmpty())
        return;
    const auto shown =
        std::find_if(m_windows.cbegin(), m_windows.cend(), [&key](const Window& window) { return window.key == key; });
    if (shown != m_windows.cend()) {
        Q_EMIT raiseRequested(shown->id);
        return;
    }
    const int row = static_cast<int>(m_windows.size());
    beginInsertRows({}, row, row);
    m_windows.append({m_nextWindowId++, key});
    endInsertRows();
    Q_EMIT openEmailsChanged();
}

void EmailWindowService::open(const QString& emailId, const QString& accountId)
{
    open(LoadedMessage::keyOf(emailId, accountId));
}

QList<EmailKey> EmailWindowService::openEmails() const
{
    QList<EmailKey> keys;
    for (const Window& window : m_windows)
        keys.append(window.key);
    return keys;
}

QStringList EmailWindowService::openEmailIds() const
{
    QStringList ids;
    for (const Window& window : m_windows)
        ids.append(window.key.id);
    return ids;
}

void EmailWindowService::setNavigationContext(const QList<EmailKey>& keys)
{
    if (!m_navigationEmails && keys == m_navigationKeys)
        return;
    m_navigationKeys = keys;
    m_navigationEmails.reset();
    navigationContextReplaced();
}

void EmailWindowService::setNavigationContext(const EmailList& emails)
{
    if (m_navigationEmails && emails.hasSameKeysAs(*m_navigationEmails))
        return;
    m_navigationKeys.clear();
    m_navigationEmails = emails;
    navigationContextReplaced();
}

void EmailWindowService::navigationContextReplaced()
{
    ++m_navigationRevision;
    Q_EMIT navigationContextChanged();
}

QList<EmailKey> EmailWindowService::navigationContext() const
{
    if (!m_navigationEmails)
        return m_navigationKeys;
    QList<EmailKey> keys;
    keys.reserve(m_navigationEmails->size());
    for (const Email& email : *m_navigationEmails)
        keys.append(email.key());
    return keys;
}

qsizetype EmailWindowService::navigationIndexOf(const EmailKey& key) const
{
    return m_navigationEmails ? m_navigationEmails->indexOf(key) : m_navigationKeys.indexOf(key);
}

qsizetype EmailWindowService::navigationCount() const
{
    return m_navigationEmails ? m_navigationEmails->size() : m_navigationKeys.size();
}

EmailKey EmailWindowService::navigationKeyAt(qsizetype at) const
{
    return m_navigationEmails ? m_navigationEmails->at(at).key() : m_navigationKeys.at(at);
}

void EmailWindowService::setNavigationEmails(const QVariant& emails)
{
    if (emails.metaType() == QMetaType::fromType<EmailList>()) {
        setNavigationContext(emails.value<EmailList>());
        return;
    }
    QList<EmailKey> keys;
    if (emails.metaType() == QMetaType::fromType<QList<Email>>()) {
        // A const list, so that walking it copies no message.
        const QList<Email> listed = emails.value<QList<Email>>();
        keys.reserve(listed.size());
        for (const Email& email : listed)
            keys.append(email.key());
    } else {
        for (const QVariant& entry : emails.toList()) {
            const QVariantMap map = entry.toMap();
            keys.append(LoadedMessage::keyOf(map.value(u"id"_s).toString(), map.value(u"accountId"_s).toString()));
        }
    }
    setNavigationContext(keys);
}

std::optional<EmailKey> EmailWindowService::nextEmail(const EmailKey& key) const
{
    const qsizetype at = navigationIndexOf(key);
    if (at < 0 || at + 1 >= navigationCount())
        return std::nullopt;
    return navigationKeyAt(at + 1);
}

std::optional<EmailKey> EmailWindowService::previousEmail(const EmailKey& key) const
{
    const qsizetype at = navigationIndexOf(key);
    if (at <= 0)
        return std::nullopt;
    return navigationKeyAt(at - 1);
}

qsizetype EmailWindowService::rowOf(int windowId) const
{
    const auto found = std::find_if(m_windows.cbegin(), m_windows.cend(),
                                    [windowId](const Window& window) { return window.id == windowId; });
    return found == m_windows.cend() ? -1 : found - m_windows.cbegin();
}

void EmailWindowService::windowSwitched(int windowId, const EmailKey& key)
{
    const qsizetype row = rowOf(windowId);
    if (row < 0 || m_windows.at(row).key == key)
        return;
    m_windows[row].key = key;
    const QModelIndex changed = index(static_cast<int>(row));
    Q_EMIT dataChanged(changed, changed, {EmailIdRole, AccountIdRole, Qt::DisplayRole});
    Q_EMIT openEmailsChanged();
}

void EmailWindowService::windowClosed(int windowId)
{
    const qsizetype row = rowOf(windowId);
    if (row < 0)
        return;
    beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
    m_windows.removeAt(row);
    endRemoveRows();
    Q_EMIT openEmailsChanged();
}

} // namespace qm
