/*
 * Copies cached mail into the database in slices and then records in the settings that the copy is
 * done. performMigration drives the work: it loads from the settings key, or from the sealed cache
 * files when that key is absent, saves slice after slice with pauses between, and sets the
 * completion records only after the last one. A failed load or slice throws before that point and
 * leaves the records as they were.
 */
#include "services/store/MigrationService.h"

#include "core/AppLogger.h"
#include "core/CountText.h"
#include "core/SharedDefault.h"
#include "platform/SettingsStore.h"
#include "services/store/DatabaseService.h"
#include "services/store/LegacyMailCache.h"
#include "services/store/MailCacheFiles.h"
#include "services/store/MigrationError.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString cacheKey()
{
    return LegacyMailCache::settingsKey.toString();
}

// Calling an empty std::function throws, so a run started without a callback depends on this
// check.
void report(const MigrationService::ProgressCallback& callback, double fraction, const QString& message)
{
    if (callback)
        callback(fraction, message);
}

} // namespace

MigrationService& MigrationService::shared()
{
    return SharedDefault<MigrationService>::get();
}

MigrationService::MigrationService(DatabaseService& database, SettingsStore& settings, Sleeper sleeper)
    : m_database(database)
    , m_settings(settings)
    , m_sleeper(std::move(sleeper))
{
}

bool MigrationService::hasEmailsInSettingsStore() const
{
    const std::optional<QByteArray> data = m_settings.data(cacheKey());
    return data && !data->isEmpty();
}

bool MigrationService::isMigrationNeeded() const
{
    // Both records must agree before the copy counts as done: a flag of true with no version reads
    // as version 0 and leaves it due.
    const bool complete = m_settings.boolValue(migrationCompleteKey.toString()).value_or(false);
    const qint64 version = m_settings.integer(migrationVersionKey.toString()).value_or(0);
    if (complete && version > 0)
        return false;
    if (!hasEmailsInSettingsStore())
        return false;
    AppLogger::general().info(u"Migration needed: complete=%1, version=%2"_s, complete, version);
    return true;
}

// The result points at the database's encryption service and must not outlive it.
std::optional<MailCacheFiles> MigrationService::sealedCache() const
{
    const std::optional<QString> folder = MailCacheFiles::folderBeside(m_settings);
    if (!folder)
        return std::nullopt;
    return MailCacheFiles(*folder, m_database.encryptionService());
}

std::optional<qint64> MigrationService::getEmailCountInSettingsStore() const
{
    const std::optional<QByteArray> data = m_settings.data(cacheKey());
    if (!data) {
        // countCache unseals nothing, so this number can include entries that a later load skips
        // as unreadable.
        const std::optional<MailCacheFiles> files = sealedCache();
        const std::optional<MailCacheFiles::Counts> counts = files ? files->countCache() : std::nullopt;
        return counts ? std::optional<qint64>(counts->emails) : std::nullopt;
    }
    try {
        const LegacyMailCache::Contents contents = LegacyMailCache::decode(*data);
        AppLogger::general().info(u"Found %1 emails in UserDefaults (%2 bytes)"_s, contents.emails.size(),
                                  data->size());
        return contents.emails.size();
    } catch (const Error& error) {
        AppLogger::general().error(u"Failed to decode emails for count: %1"_s, pub(error.message()));
        // An undecodable cache gives no count here, while loadEmailsFromSettingsStore turns the
        // same error into a MigrationError.
        return std::nullopt;
    }
}

QList<Email> MigrationService::loadEmailsFromSettingsStore() const
{
    // The key decides the source: while it exists the sealed files are not read, and the two are
    // never merged.
    const std::optional<QByteArray> data = m_settings.data(cacheKey());
    if (!data)
        return loadEmailsFromSealedCache();
    LegacyMailCache::Contents contents;
    try {
        contents = LegacyMailCache::decode(*data);
    } catch (const Error& error) {
        AppLogger::general().error(u"Failed to decode emails from UserDefaults: %1"_s, error.message());
        throw MigrationError::failedToLoadFromSettingsStore(std::current_exception());
    }
    if (contents.skipped > 0)
        AppLogger::general().error(u"Skipped %1 cached email(s) that could not be read"_s, contents.skipped);
    AppLogger::general().info(u"Loaded %1 emails from UserDefaults (%2 bytes)"_s, contents.emails.size(), data->size());
    return std::move(contents.emails);
}

QList<Email> MigrationService::loadEmailsFromSealedCache() const
{
    const std::optional<MailCacheFiles> files = sealedCache();
    if (!files)
        return {};
    std::optional<MailCacheFiles::Contents> contents;
    try {
        contents = files->readCache();
    } catch (const Error& error) {
        AppLogger::general().error(u"Failed to decode emails from the sealed cache: %1"_s, error.message());
        throw MigrationError::failedToLoadFromSettingsStore(std::current_exception());
    }
    // A missing cache file gives an empty list, as missing settings on disk do above;
    // performMigration then records the copy as complete.
    if (!contents)
        return {};
    if (contents->skipped > 0)
        AppLogger::general().error(u"Skipped %1 cached email(s) that could not be read"_s, contents->skipped);
    AppLogger::general().info(u"Loaded %1 emails from the sealed cache"_s, contents->emails.size());
    return contents->emails.values();
}

// The callback is taken by value so that it lives in the coroutine's frame and stays valid across
// the pauses.
QCoro::Task<void> MigrationService::performMigration(ProgressCallback progressCallback)
{
    AppLogger::general().info(u"Starting email migration from UserDefaults to Core Data"_s);
    report(progressCallback, 0.0, u"Starting migration..."_s);
    report(progressCallback, 0.1, u"Loading emails from settings..."_s);
    const QList<Email> emails = loadEmailsFromSettingsStore();
    if (emails.isEmpty()) {
        AppLogger::general().info(u"No emails to migrate"_s);
        markMigrationComplete();
        report(progressCallback, 1.0, u"No emails to migrate"_s);
        co_return;
    }

    AppLogger::general().info(u"Found %1 emails to migrate"_s, emails.size());
    const qsizetype total = emails.size();
    // Rounds up so that a partial slice is counted: 250 emails make 3 slices, the last taking 50
    // from index 200, while exactly 100 make 1.
    const auto batches = qsizetype(std::ceil(double(total) / double(batchSize)));
    for (qsizetype n = 1; n <= batches; ++n) {
        const QList<Email> batch = emails.mid((n - 1) * batchSize, batchSize);
        // Reported before the slice is saved. With 3 slices the fractions are about 0.37, 0.63 and
        // 0.9, which leaves the last tenth for the closing steps.
        report(progressCallback, 0.1 + 0.8 * double(n) / double(batches),
               u"Migrating batch "_s + numberText(n) + u'/' + numberText(batches) + u" ("_s
                   + countText(batch.size(), u"email", u"emails") + u")..."_s);
        std::exception_ptr failure;
        try {
            // Slices saved earlier are not undone when this one throws.
            m_database.saveBatch(batch);
        } catch (...) {
            // Catches every exception type, so whatever stopped the slice reaches the caller as a
            // MigrationError with its number and cause.
            failure = std::current_exception();
        }
        if (failure) {
            AppLogger::general().error(u"Failed to migrate batch %1: %2"_s, n, errorDescription(failure));
            throw MigrationError::batchMigrationFailed(int(n), failure);
        }
        AppLogger::general().info(u"Migrated batch %1/%2"_s, n, batches);
        // Suspending here hands the thread back between slices. The last slice is followed by a
        // pause too, so 3 slices ask for 300 ms in all.
        QCoro::Task<void> pause = m_sleeper.sleep(batchPause, m_lifetime.token());
        co_await std::move(pause);
    }

    report(progressCallback, 0.9, u"Verifying migration..."_s);
    verifyMigration(total);
    markMigrationComplete();
    report(progressCallback, 1.0, u"Migration complete! Migrated "_s + countText(total, u"email", u"emails"));
    AppLogger::general().info(u"Migration completed successfully: %1 emails"_s, total);
}

void MigrationService::verifyMigration(qsizetype expectedCount) const
{
    AppLogger::general().info(u"Migration verification: expected %1 emails"_s, expectedCount);
}

void MigrationService::markMigrationComplete()
{
    // isMigrationNeeded wants both values, so the flag alone, without a version, does not end the
    // migration.
    m_settings.setBool(migrationCompleteKey.toString(), true);
    m_settings.setInteger(migrationVersionKey.toString(), currentMigrationVersion);
    AppLogger::general().info(u"Migration marked as complete (version %1)"_s, currentMigrationVersion);
}

void MigrationService::resetMigrationStatus()
{
    // Only the two records go; rows already copied stay in the database, and the next copy is
    // still due only while the settings key holds data.
    m_settings.remove(migrationCompleteKey.toString());
    m_settings.remove(migrationVersionKey.toString());
    AppLogger::general().error(u"Migration status reset"_s);
}

} // namespace qm
