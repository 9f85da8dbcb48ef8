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

void EmailWindowService::open(const EmailKey& key, std::optional<Opener> opener)
{
    if (key.id.isEmpty())
        return;
    if (opener)
        m_latestOpener = *opener;
    const auto shown =
        std::find_if(m_windows.cbegin(), m_windows.cend(), [&key](const Window& window) { return window.key == key; });
    if (shown != m_windows.cend()) {
        if (opener)
            reopen(shown - m_windows.cbegin(), *opener);
        Q_EMIT raiseRequested(shown->id);
        return;
    }
    const int row = static_cast<int>(m_windows.size());
    beginInsertRows({}, row, row);
    m_windows.append({m_nextWindowId++, key, m_latestOpener});
    endInsertRows();
    Q_EMIT openEmailsChanged();
}

void EmailWindowService::open(const QString& emailId, const QString& accountId)
{
    open(LoadedMessage::keyOf(emailId, accountId));
}

void EmailWindowService::openFrom(const QString& emailId, const QString& accountId, Opener opener)
{
    open(LoadedMessage::keyOf(emailId, accountId), opener);
}

void EmailWindowService::reopen(qsizetype row, Opener opener)
{
    if (std::exchange(m_windows[row].opener, opener) != opener)
        Q_EMIT navigationContextChanged();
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

EmailNavigationList& EmailWindowService::context(Opener opener)
{
    return m_contexts.at(static_cast<size_t>(opener));
}

void EmailWindowService::setNavigationContext(Opener opener, const QList<EmailKey>& keys)
{
    if (context(opener).replace(keys))
        Q_EMIT navigationContextChanged();
}

void EmailWindowService::setNavigationContext(Opener opener, const EmailList& emails)
{
    if (context(opener).replace(emails))
        Q_EMIT navigationContextChanged();
}

void EmailWindowService::setNavigationEmails(Opener opener, const QVariant& emails)
{
    if (emails.metaType() == QMetaType::fromType<EmailList>()) {
        setNavigationContext(opener, emails.value<EmailList>());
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
    setNavigationContext(opener, keys);
}

QList<EmailKey> EmailWindowService::navigationContext(Opener opener) const
{
    return m_contexts.at(static_cast<size_t>(opener)).keys();
}

const EmailNavigationList* EmailWindowService::contextOf(int windowId) const
{
    const qsizetype row = rowOf(windowId);
    return row < 0 ? nullptr : &m_contexts.at(static_cast<size_t>(m_windows.at(row).opener));
}

bool EmailWindowService::isInNavigationContext(int windowId, const EmailKey& key) const
{
    const EmailNavigationList* walked = contextOf(windowId);
    return walked && walked->contains(key);
}

std::optional<EmailKey> EmailWindowService::nextEmail(int windowId, const EmailKey& key) const
{
    const EmailNavigationList* walked = contextOf(windowId);
    return walked ? walked->next(key) : std::nullopt;
}

std::optional<EmailKey> EmailWindowService::previousEmail(int windowId, const EmailKey& key) const
{
    const EmailNavigationList* walked = contextOf(windowId);
    return walked ? walked->previous(key) : std::nullopt;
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
