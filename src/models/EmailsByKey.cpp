#include "models/EmailsByKey.h"

namespace qm {

EmailsByKey::EmailsByKey(QHash<EmailKey, Email> emails)
{
    m_emails.reserve(emails.size());
    for (auto it = emails.begin(); it != emails.end(); ++it)
        insert(it.key(), std::move(it.value()));
}

EmailsByKey::EmailsByKey(std::initializer_list<std::pair<EmailKey, Email>> emails)
{
    m_emails.reserve(qsizetype(emails.size()));
    for (const auto& [key, email] : emails)
        insert(key, email);
}

Email EmailsByKey::value(const EmailKey& key) const
{
    const Shared email = m_emails.value(key);
    return email ? *email : Email();
}

QList<Email> EmailsByKey::values() const
{
    QList<Email> copies;
    copies.reserve(m_emails.size());
    for (const Shared& email : m_emails)
        copies.append(*email);
    return copies;
}

void EmailsByKey::insert(const EmailKey& key, Shared email)
{
    const qsizetype before = m_emails.size();
    m_emails.insert(key, std::move(email));
    if (m_emails.size() > before)
        m_accounts.add(key.providerAccountId);
}

void EmailsByKey::insert(const EmailKey& key, Email email)
{
    insert(key, std::make_shared<const Email>(std::move(email)));
}

bool EmailsByKey::remove(const EmailKey& key)
{
    // Looked up first: a removal from a shared hash copies it even when the
    // key is not there.
    if (!m_emails.contains(key) || !m_emails.remove(key))
        return false;
    m_accounts.drop(key.providerAccountId);
    return true;
}

void EmailsByKey::clear()
{
    m_emails.clear();
    m_accounts.clear();
}

bool operator==(const EmailsByKey& a, const EmailsByKey& b)
{
    if (a.m_emails.isSharedWith(b.m_emails))
        return true;
    if (a.m_emails.size() != b.m_emails.size())
        return false;
    for (auto it = a.m_emails.cbegin(); it != a.m_emails.cend(); ++it) {
        const auto other = b.m_emails.constFind(it.key());
        if (other == b.m_emails.cend() || !(*other == *it || **other == **it))
            return false;
    }
    return true;
}

} // namespace qm
