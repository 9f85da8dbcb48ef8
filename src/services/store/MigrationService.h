#pragma once

#include "models/Email.h"
#include "platform/Sleeper.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace qm {

class DatabaseService;
class MailCacheFiles;
class SettingsStore;

// Copies the categorised-mail cache of the settings store ("categorizedEmails")
// into the local store, in slices, once: the settings store records that the
// copy was made ("emailMigrationCompleted_v1" true and "emailMigrationVersion"
// 1). The cache itself is only read, never changed.
//
// Where the settings store holds no such key, the copy (and the count) read
// the sealed cache files beside the settings document instead (MailCacheFiles),
// which is how the store is rebuilt from the cache after it was damaged.
// Whether the one-time copy is needed still depends on the key alone.
//
// Runs on the main thread; the pauses between slices keep the interface
// responsive. Two runs must not overlap.
class MigrationService
{
public:
    // Called with a fraction from 0 to 1 and a line for the user.
    using ProgressCallback = std::function<void(double fraction, const QString& message)>;

    static constexpr QStringView migrationCompleteKey = u"emailMigrationCompleted_v1";
    static constexpr QStringView migrationVersionKey = u"emailMigrationVersion";
    static constexpr qint64 currentMigrationVersion = 1;
    static constexpr qsizetype batchSize = 100;
    static constexpr std::chrono::milliseconds batchPause{100};

    // The application context's instance (see SharedDefault).
    [[nodiscard]] static MigrationService& shared();

    // `sleeper` makes the pauses between slices.
    MigrationService(DatabaseService& database, SettingsStore& settings, Sleeper sleeper = Sleeper());

    // True when no completed copy is recorded (flag true and version above 0)
    // and the cache holds at least one byte. Does not decode the cache.
    [[nodiscard]] bool isMigrationNeeded() const;
    // The number of readable messages in the cache; none when there is no
    // cache or it is not a JSON object.
    [[nodiscard]] std::optional<qint64> getEmailCountInSettingsStore() const;

    // Saves every readable message of the cache into the store, 100 per
    // transaction, and records the copy as complete. Entries that are not a
    // readable message are skipped and counted in the log, so that one bad
    // entry cannot make every launch fail again. Reports progress through
    // `progressCallback` when given.
    //
    // Throws MigrationError: `failedToLoadFromSettingsStore` when the cache is
    // not a JSON object (nothing written), `batchMigrationFailed` when a slice
    // cannot be saved (earlier slices stay; nothing is recorded, so the next
    // launch copies again, updating the rows already there).
    [[nodiscard]] QCoro::Task<void> performMigration(ProgressCallback progressCallback = {});

    // Forgets the completed copy, so that the next launch copies again.
    void resetMigrationStatus();

private:
    [[nodiscard]] bool hasEmailsInSettingsStore() const;
    [[nodiscard]] QList<Email> loadEmailsFromSettingsStore() const;
    [[nodiscard]] QList<Email> loadEmailsFromSealedCache() const;
    [[nodiscard]] std::optional<MailCacheFiles> sealedCache() const;
    void markMigrationComplete();
    void verifyMigration(qsizetype expectedCount) const;

    DatabaseService& m_database;
    SettingsStore& m_settings;
    Sleeper m_sleeper;
    OwnedCancelToken m_lifetime;
};

} // namespace qm
