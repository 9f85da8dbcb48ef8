#include "services/sync/SyncStateTable.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/JsonCoding.h"
#include "platform/SettingsStore.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace qm {

SyncStateTable::SyncStateTable(SettingsStore& settings, BeforeSave beforeSave)
    : m_settings(settings)
    , m_beforeSave(std::move(beforeSave))
{
    load();
}

void SyncStateTable::load()
{
    const auto bytes = m_settings.data(settingsKey.toString());
    if (!bytes || bytes->isEmpty())
        return;
    try {
        const QJsonObject table = JsonReader::parseObject(*bytes);
        QHash<QString, AccountSyncState> states;
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (!it.value().isObject())
                throw JsonDecodeError(JsonDecodeError::Code::wrongType, it.key());
            states.insert(it.key(), AccountSyncState::fromJson(it.value().toObject()));
        }
        m_states = std::move(states);
        AppLogger::general().info(u"Loaded %1 sync states from UserDefaults"_s, m_states.size());
    } catch (const JsonDecodeError& error) {
        AppLogger::general().error(u"Failed to load sync states: %1"_s, pub(errorDescription(error)));
    }
}

std::optional<AccountSyncState> SyncStateTable::find(const QString& accountId) const
{
    const auto it = m_states.constFind(accountId);
    if (it == m_states.constEnd())
        return std::nullopt;
    return *it;
}

AccountSyncState SyncStateTable::recordOrNew(const QString& accountId) const
{
    return find(accountId).value_or(AccountSyncState(accountId));
}

void SyncStateTable::initialize(const QString& accountId)
{
    if (m_states.contains(accountId))
        return;
    m_states.insert(accountId, AccountSyncState(accountId));
    save();
    AppLogger::general().info(u"Initialized sync state for account %1"_s, pub(accountId));
}

void SyncStateTable::update(const QString& accountId, const std::function<void(AccountSyncState&)>& change)
{
    AccountSyncState state = recordOrNew(accountId);
    change(state);
    m_states.insert(accountId, state);
    save();
}

void SyncStateTable::updateExisting(const QString& accountId, const std::function<void(AccountSyncState&)>& change)
{
    const auto it = m_states.find(accountId);
    if (it != m_states.end())
        change(*it);
    save();
}

void SyncStateTable::rewindTo(const QDateTime& storeTakenAt)
{
    const QDateTime listedFrom = storeTakenAt.addDays(-1);
    for (AccountSyncState& state : m_states) {
        state.gmailHistoryId.reset();
        state.office365DeltaLink.reset();
        if (!state.lastIncrementalSync || *state.lastIncrementalSync > listedFrom)
            state.lastIncrementalSync = listedFrom;
    }
    save();
    AppLogger::general().info(u"Feed positions reset for the restored store; the next sync lists mail from %1"_s,
                              listedFrom.toString(Qt::ISODate));
}

void SyncStateTable::forget(const QString& accountId)
{
    if (m_states.remove(accountId) == 0)
        return;
    save();
    AppLogger::general().info(u"Removed the sync state of account %1"_s, pub(accountId));
}

void SyncStateTable::save()
{
    if (m_beforeSave)
        m_beforeSave();
    QJsonObject table;
    for (auto it = m_states.constBegin(); it != m_states.constEnd(); ++it)
        table.insert(it.key(), it.value().toJson());
    // A pass saves the table many times; the main thread must not wait for
    // the disk each time.
    m_settings.setDataInBackground(settingsKey.toString(), QJsonDocument(table).toJson(QJsonDocument::Compact), [] {
        AppLogger::general().error(u"Failed to save sync states: %1"_s,
                                   pub(u"the settings file could not be written"_s));
    });
    AppLogger::general().debug(u"Saved sync states to UserDefaults"_s);
}

} // namespace qm
