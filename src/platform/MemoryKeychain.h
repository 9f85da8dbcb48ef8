#pragma once

#include "platform/Keychain.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <map>
#include <optional>
#include <utility>

namespace qm {

// A keychain held in memory, for tests. Items keep the order in which they
// were first written. Faults are injected per operation: once, a few times,
// or on every call. Items can be marked as needing the user's interaction,
// like items of earlier versions that sat behind an access prompt. Every
// call is counted. Safe to use from any thread.
class MemoryKeychain : public Keychain
{
public:
    enum class Operation { read, write, remove, list };

    MemoryKeychain() = default;

    // Direct access that bypasses faults and counters.
    void setItem(const QString& account, const QByteArray& data, bool requiresInteraction = false);
    [[nodiscard]] std::optional<QByteArray> item(const QString& account) const;
    [[nodiscard]] QStringList itemAccounts() const;

    // The next `times` calls of `operation` answer `status` and change nothing.
    void failNext(Operation operation, KeychainStatus status, int times = 1);
    // Every call of `operation` answers `status` until cleared with none.
    void failAlways(Operation operation, std::optional<KeychainStatus> status);
    // Every call of `operation` on the item `account` answers `status` until cleared with none.
    void failForItem(Operation operation, const QString& account, std::optional<KeychainStatus> status);
    // Whether listing is supported at all (the Secret Service backend's is not).
    void setCanList(bool canList);

    [[nodiscard]] int callCount(Operation operation) const;
    [[nodiscard]] int totalCallCount() const;

    [[nodiscard]] QCoro::Task<KeychainReadResult> read(QString account, KeychainInteraction interaction) override;
    [[nodiscard]] QCoro::Task<KeychainStatus> write(QString account, QByteArray data) override;
    [[nodiscard]] QCoro::Task<KeychainStatus> remove(QString account) override;
    [[nodiscard]] QCoro::Task<KeychainListResult> accounts() override;

private:
    struct Item
    {
        QString account;
        QByteArray data;
        bool requiresInteraction = false;
    };

    // Counts the call and answers an injected fault, if any. Caller holds the mutex.
    [[nodiscard]] std::optional<KeychainStatus> enter(Operation operation, const QString& account = {});
    [[nodiscard]] qsizetype indexOf(const QString& account) const;

    KeychainReadResult readItem(const QString& account, KeychainInteraction interaction);
    KeychainStatus writeItem(const QString& account, const QByteArray& data);
    KeychainStatus removeItem(const QString& account);
    KeychainListResult listItems();

    mutable QMutex m_mutex;
    QList<Item> m_items;
    QHash<Operation, QList<KeychainStatus>> m_nextFaults;
    QHash<Operation, KeychainStatus> m_permanentFaults;
    std::map<std::pair<Operation, QString>, KeychainStatus> m_itemFaults;
    QHash<Operation, int> m_calls;
    bool m_canList = true;
};

} // namespace qm
