#pragma once

#include <QList>
#include <QUuid>

namespace qm {

// How many keys of an index of messages each account holds, for the accounts
// that hold any. Accounts are few, so the messages of one id are found by one
// probe of the index per account instead of a pass over the messages.
class AccountKeyCounts
{
public:
    // The index has gained a key of `account`.
    void add(const QUuid& account);
    // The index has lost a key of `account`.
    void drop(const QUuid& account);
    void clear();

    // Every account holding a key, in no particular order.
    [[nodiscard]] const QList<QUuid>& accounts() const { return m_accounts; }

private:
    QList<QUuid> m_accounts;
    // Beside `m_accounts`, place for place.
    QList<qsizetype> m_counts;
};

} // namespace qm
