/*
 * Holds the list in one of two forms: m_emails when set, else m_keys. Each replace clears the
 * other form, and next and previous need not know which is in use because they go through indexOf,
 * count and keyAt.
 */
#include "ui/reading/EmailNavigationList.h"

#include "models/Email.h"

namespace qm {

bool EmailNavigationList::replace(const QList<EmailKey>& keys)
{
    // Keys that replace a message list count as a change even when they name the same messages.
    if (!m_emails && keys == m_keys)
        return false;
    m_keys = keys;
    m_emails.reset();
    return true;
}

bool EmailNavigationList::replace(const EmailList& emails)
{
    if (m_emails && emails.hasSameKeysAs(*m_emails))
        return false;
    m_keys.clear();
    m_emails = emails;
    return true;
}

QList<EmailKey> EmailNavigationList::keys() const
{
    if (!m_emails)
        return m_keys;
    QList<EmailKey> keys;
    keys.reserve(m_emails->size());
    for (const Email& email : *m_emails)
        keys.append(email.key());
    return keys;
}

std::optional<EmailKey> EmailNavigationList::next(const EmailKey& key) const
{
    const qsizetype at = indexOf(key);
    // Of three messages, the one at 2 has no next, as 2 + 1 reaches the count; an absent key has a
    // negative place.
    if (at < 0 || at + 1 >= count())
        return std::nullopt;
    return keyAt(at + 1);
}

std::optional<EmailKey> EmailNavigationList::previous(const EmailKey& key) const
{
    const qsizetype at = indexOf(key);
    if (at <= 0)
        return std::nullopt;
    return keyAt(at - 1);
}

qsizetype EmailNavigationList::indexOf(const EmailKey& key) const
{
    return m_emails ? m_emails->indexOf(key) : m_keys.indexOf(key);
}

qsizetype EmailNavigationList::count() const
{
    return m_emails ? m_emails->size() : m_keys.size();
}

EmailKey EmailNavigationList::keyAt(qsizetype at) const
{
    return m_emails ? m_emails->at(at).key() : m_keys.at(at);
}

} // namespace qm
