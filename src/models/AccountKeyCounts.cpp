#include "models/AccountKeyCounts.h"

namespace qm {

void AccountKeyCounts::add(const QUuid& account)
{
    const qsizetype at = m_accounts.indexOf(account);
    if (at >= 0) {
        ++m_counts[at];
        return;
    }
    m_accounts.append(account);
    m_counts.append(1);
}

void AccountKeyCounts::drop(const QUuid& account)
{
    const qsizetype at = m_accounts.indexOf(account);
    if (at < 0)
        return;
    if (--m_counts[at] > 0)
        return;
    m_accounts.removeAt(at);
    m_counts.removeAt(at);
}

void AccountKeyCounts::clear()
{
    m_accounts.clear();
    m_counts.clear();
}

} // namespace qm
