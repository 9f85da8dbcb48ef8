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

} // namespace qm
