#include "models/EmailsByKey.h"

namespace qm {

EmailsByKey::EmailsByKey(QHash<EmailKey, Email> emails)
{
    m_emails.reserve(emails.size());
    for (auto it = emails.begin(); it != emails.end(); ++it)
        m_emails.insert(it.key(), std::make_shared<const Email>(std::move(it.value())));
}

EmailsByKey::EmailsByKey(std::initializer_list<std::pair<EmailKey, Email>> emails)
{
    m_emails.reserve(qsizetype(emails.size()));
    for (const auto& [key, email] : emails)
        m_emails.insert(key, std::make_shared<const Email>(email));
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

void EmailsByKey::insert(const EmailKey& key, Email email)
{
    m_emails.insert(key, std::make_shared<const Email>(std::move(email)));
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
