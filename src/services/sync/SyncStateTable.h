#pragma once

#include "services/sync/AccountSyncState.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace qm {

class SettingsStore;

// The per-account sync records of the engine, keyed by the account id text
// and persisted together under "backgroundSyncStates". Every change reads
// the record as the table holds it at that moment, so fields another pass
// changed meanwhile survive unless the change sets them itself.
class SyncStateTable
{
public:
    static constexpr QStringView settingsKey = u"backgroundSyncStates";

    // Runs before every write of the table; a test makes it throw to stand
    // for the program dying at that point.
    using BeforeSave = std::function<void()>;

    // Loads the stored table; an undecodable one is logged and left for the
    // next save to overwrite.
    explicit SyncStateTable(SettingsStore& settings, BeforeSave beforeSave = {});

    [[nodiscard]] std::optional<AccountSyncState> find(const QString& accountId) const;
    // The stored record, or a fresh one (not stored).
    [[nodiscard]] AccountSyncState recordOrNew(const QString& accountId) const;
    [[nodiscard]] const QHash<QString, AccountSyncState>& states() const { return m_states; }

    // Stores a fresh record for an account without one, and saves.
    void initialize(const QString& accountId);
    // Applies `change` to the record held now (a fresh one when there is
    // none), stores it and saves the whole table.
    void update(const QString& accountId, const std::function<void(AccountSyncState&)>& change);
    // The same, but only for an account that has a record; saves either way.
    void updateExisting(const QString& accountId, const std::function<void(AccountSyncState&)>& change);
    // For a store put back to how it was at `storeTakenAt`: the inbox feed
    // positions go, as they are past mail the store no longer holds, and each
    // record's next date window starts a day before that moment, which a
    // sync that had not yet run when the store was taken may have left out.
    void rewindTo(const QDateTime& storeTakenAt);
    // Drops the record of an account that is gone, and saves.
    void forget(const QString& accountId);
    void save();

private:
    void load();

    SettingsStore& m_settings;
    BeforeSave m_beforeSave;
    QHash<QString, AccountSyncState> m_states;
};

} // namespace qm
