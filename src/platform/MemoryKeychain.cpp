#include "platform/MemoryKeychain.h"

#include <QMutexLocker>

namespace qm {

void MemoryKeychain::setItem(const QString& account, const QByteArray& data, bool requiresInteraction)
{
    const QMutexLocker locker(&m_mutex);
    const qsizetype index = indexOf(account);
    if (index < 0) {
        m_items.append({account, data, requiresInteraction});
        return;
    }
    m_items[index].data = data;
    m_items[index].requiresInteraction = requiresInteraction;
}

std::optional<QByteArray> MemoryKeychain::item(const QString& account) const
{
    const QMutexLocker locker(&m_mutex);
    const qsizetype index = indexOf(account);
    if (index < 0)
        return std::nullopt;
    return m_items.at(index).data;
}

QStringList MemoryKeychain::itemAccounts() const
{
    const QMutexLocker locker(&m_mutex);
    QStringList result;
    for (const Item& item : m_items)
        result.append(item.account);
    return result;
}

void MemoryKeychain::failNext(Operation operation, KeychainStatus status, int times)
{
    const QMutexLocker locker(&m_mutex);
    for (int i = 0; i < times; ++i)
        m_nextFaults[operation].append(status);
}

void MemoryKeychain::failAlways(Operation operation, std::optional<KeychainStatus> status)
{
    const QMutexLocker locker(&m_mutex);
    if (status)
        m_permanentFaults.insert(operation, *status);
    else
        m_permanentFaults.remove(operation);
}

void MemoryKeychain::failForItem(Operation operation, const QString& account, std::optional<KeychainStatus> status)
{
    const QMutexLocker locker(&m_mutex);
    if (status)
        m_itemFaults[{operation, account}] = *status;
    else
        m_itemFaults.erase({operation, account});
}

void MemoryKeychain::setCanList(bool canList)
{
    const QMutexLocker locker(&m_mutex);
    m_canList = canList;
}

int MemoryKeychain::callCount(Operation operation) const
{
    const QMutexLocker locker(&m_mutex);
    return m_calls.value(operation);
}

int MemoryKeychain::totalCallCount() const
{
    const QMutexLocker locker(&m_mutex);
    int total = 0;
    for (const int count : m_calls)
        total += count;
    return total;
}

QCoro::Task<KeychainReadResult> MemoryKeychain::read(QString account, KeychainInteraction interaction)
{
    co_return readItem(account, interaction);
}

QCoro::Task<KeychainStatus> MemoryKeychain::write(QString account, QByteArray data)
{
    co_return writeItem(account, data);
}

QCoro::Task<KeychainStatus> MemoryKeychain::remove(QString account)
{
    co_return removeItem(account);
}

QCoro::Task<KeychainListResult> MemoryKeychain::accounts()
{
    co_return listItems();
}

std::optional<KeychainStatus> MemoryKeychain::enter(Operation operation, const QString& account)
{
    ++m_calls[operation];
    const auto forItem = m_itemFaults.find({operation, account});
    if (forItem != m_itemFaults.end())
        return forItem->second;
    auto queued = m_nextFaults.find(operation);
    if (queued != m_nextFaults.end() && !queued->isEmpty())
        return queued->takeFirst();
    const auto permanent = m_permanentFaults.constFind(operation);
    if (permanent != m_permanentFaults.constEnd())
        return *permanent;
    return std::nullopt;
}

qsizetype MemoryKeychain::indexOf(const QString& account) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).account == account)
            return i;
    }
    return -1;
}

KeychainReadResult MemoryKeychain::readItem(const QString& account, KeychainInteraction interaction)
{
    const QMutexLocker locker(&m_mutex);
    if (const auto fault = enter(Operation::read, account))
        return {*fault, {}};
    const qsizetype index = indexOf(account);
    if (index < 0)
        return {KeychainStatus::itemNotFound, {}};
    const Item& item = m_items.at(index);
    if (item.requiresInteraction && interaction == KeychainInteraction::forbidden)
        return {KeychainStatus::interactionNotAllowed, {}};
    return {KeychainStatus::success, item.data};
}

KeychainStatus MemoryKeychain::writeItem(const QString& account, const QByteArray& data)
{
    const QMutexLocker locker(&m_mutex);
    if (const auto fault = enter(Operation::write, account))
        return *fault;
    const qsizetype index = indexOf(account);
    if (index < 0)
        m_items.append({account, data, false});
    else
        m_items[index] = {account, data, false};
    return KeychainStatus::success;
}

KeychainStatus MemoryKeychain::removeItem(const QString& account)
{
    const QMutexLocker locker(&m_mutex);
    if (const auto fault = enter(Operation::remove, account))
        return *fault;
    const qsizetype index = indexOf(account);
    if (index < 0)
        return KeychainStatus::itemNotFound;
    m_items.removeAt(index);
    return KeychainStatus::success;
}

KeychainListResult MemoryKeychain::listItems()
{
    const QMutexLocker locker(&m_mutex);
    if (const auto fault = enter(Operation::list))
        return {*fault, {}};
    if (!m_canList)
        return {KeychainStatus::unimplemented, {}};
    if (m_items.isEmpty())
        return {KeychainStatus::itemNotFound, {}};
    QStringList result;
    for (const Item& item : m_items)
        result.append(item.account);
    return {KeychainStatus::success, result};
}

} // namespace qm
