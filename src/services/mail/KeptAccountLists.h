#pragma once

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>
#include <optional>

namespace qm {

// Per account, the last listing of a mailbox's names (Gmail labels, Outlook
// master categories) while at least one handle from keep() lives, so that a
// pass of write-backs lists each account's names once instead of before
// every write. Without a handle nothing is kept. Main thread only.
template <typename Item>
class KeptAccountLists
{
public:
    [[nodiscard]] std::shared_ptr<void> keep() const
    {
        ++m_state->holders;
        return std::shared_ptr<void>(nullptr, [state = m_state](void*) {
            if (--state->holders == 0)
                state->byAccount.clear();
        });
    }

    [[nodiscard]] std::optional<QList<Item>> find(const QUuid& accountId) const
    {
        const auto kept = m_state->byAccount.constFind(accountId);
        if (kept == m_state->byAccount.cend())
            return std::nullopt;
        return *kept;
    }

    void store(const QUuid& accountId, const QList<Item>& items) const
    {
        if (m_state->holders > 0)
            m_state->byAccount.insert(accountId, items);
    }

    // The next lookup of the account lists afresh.
    void forget(const QUuid& accountId) const { m_state->byAccount.remove(accountId); }

private:
    struct State
    {
        int holders = 0;
        QHash<QUuid, QList<Item>> byAccount;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace qm
