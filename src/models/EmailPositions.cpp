#include "models/EmailPositions.h"

#include <algorithm>

namespace qm {

EmailPositions::EmailPositions(const EmailList& emails)
{
    m_positions.reserve(emails.size());
    for (qsizetype at = 0; at < emails.size(); ++at) {
        const Email& email = emails.at(at);
        if (m_positions.contains(email.key())) {
            ++m_repeats;
            continue;
        }
        m_positions.insert(email.key(), at);
        m_accounts.add(email.providerAccountId);
    }
}

void EmailPositions::shift(qsizetype from, qsizetype by)
{
    for (auto it = m_positions.begin(); it != m_positions.end(); ++it) {
        if (*it >= from)
            *it += by;
    }
}

void EmailPositions::inserted(const EmailList& emails, qsizetype at)
{
    shift(at, 1);
    const EmailKey key = emails.at(at).key();
    const auto found = m_positions.find(key);
    if (found == m_positions.end()) {
        m_positions.insert(key, at);
        m_accounts.add(key.providerAccountId);
        return;
    }
    ++m_repeats;
    *found = std::min(*found, at);
}

void EmailPositions::removed(const EmailList& emails, qsizetype at, const EmailKey& key)
{
    const auto found = m_positions.find(key);
    const bool wasFirst = found != m_positions.end() && *found == at;
    if (wasFirst)
        m_positions.erase(found);
    shift(at + 1, -1);
    if (!wasFirst) {
        --m_repeats;
        return;
    }
    // A later copy of the same message is now the first.
    for (qsizetype next = at; m_repeats > 0 && next < emails.size(); ++next) {
        if (emails.at(next).key() == key) {
            m_positions.insert(key, next);
            --m_repeats;
            return;
        }
    }
    m_accounts.drop(key.providerAccountId);
}

void EmailPositions::removedAll(const QList<qsizetype>& at, const QList<EmailKey>& keys)
{
    for (const EmailKey& key : keys) {
        if (m_positions.remove(key))
            m_accounts.drop(key.providerAccountId);
    }
    if (at.isEmpty())
        return;
    const qsizetype first = at.constFirst();
    for (auto it = m_positions.begin(); it != m_positions.end(); ++it) {
        // What stands before the first message removed keeps its place.
        if (*it > first)
            *it -= std::lower_bound(at.cbegin(), at.cend(), *it) - at.cbegin();
    }
}

} // namespace qm
