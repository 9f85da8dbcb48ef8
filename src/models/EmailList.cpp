#include "models/EmailList.h"

#include <algorithm>

namespace qm {

EmailList::EmailList(QList<Email> emails)
{
    m_emails.reserve(emails.size());
    for (Email& email : emails)
        m_emails.append(std::make_shared<const Email>(std::move(email)));
}

EmailList::EmailList(std::initializer_list<Email> emails)
{
    m_emails.reserve(qsizetype(emails.size()));
    for (const Email& email : emails)
        m_emails.append(std::make_shared<const Email>(email));
}

void EmailList::append(Email email)
{
    m_emails.append(std::make_shared<const Email>(std::move(email)));
}

QList<Email> EmailList::toList() const
{
    QList<Email> copies;
    copies.reserve(m_emails.size());
    for (const Shared& email : m_emails)
        copies.append(*email);
    return copies;
}

bool operator==(const EmailList& a, const EmailList& b)
{
    return std::equal(a.m_emails.cbegin(), a.m_emails.cend(), b.m_emails.cbegin(), b.m_emails.cend(),
                      [](const EmailList::Shared& x, const EmailList::Shared& y) { return x == y || *x == *y; });
}

bool EmailList::hasSameKeysAs(const EmailList& other) const
{
    if (size() != other.size())
        return false;
    for (qsizetype at = 0; at < size(); ++at) {
        if (shared(at) != other.shared(at) && this->at(at).key() != other.at(at).key())
            return false;
    }
    return true;
}

qsizetype EmailList::indexOf(const EmailKey& key) const
{
    const auto found = std::find_if(m_emails.cbegin(), m_emails.cend(), [&key](const Shared& email) {
        return email->id == key.id && email->providerAccountId == key.providerAccountId;
    });
    return found == m_emails.cend() ? -1 : found - m_emails.cbegin();
}

} // namespace qm
