#pragma once

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>
#include <optional>

namespace qm {

// Per account, the last listing of a mailbox's names (Gmail labels, Outlook
// master categories) that this run of the program made, so that write-backs
// list each account's names once instead of before every write. Its owner
// lists again where the list cannot serve (a name it lacks, a write that
// meets a name gone since) and stores every listing it makes or hears of.
// Main thread only.
template <typename Item>
class KeptAccountLists
{
public:
    [[nodiscard]] std::optional<QList<Item>> find(const QUuid& accountId) const
    {
        const auto kept = m_state->byAccount.constFind(accountId);
        if (kept == m_state->byAccount.cend())
            return std::nullopt;
        return *kept;
    }

    void store(const QUuid& accountId, const QList<Item>& items) const { m_state->byAccount.insert(accountId, items); }

    // The next lookup of the account lists afresh.
    void forget(const QUuid& accountId) const { m_state->byAccount.remove(accountId); }

private:
    struct State
    {
        QHash<QUuid, QList<Item>> byAccount;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace qm
