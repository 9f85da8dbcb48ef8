#include "services/store/DatabaseService.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/JsonCoding.h"
#include "core/SharedDefault.h"
#include "core/WorkerPool.h"
#include "platform/AppPaths.h"
#include "platform/sqlite/SqliteError.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "services/security/EncryptionService.h"
#include "services/store/DatabaseError.h"
#include "services/store/EmailBackgroundReads.h"
#include "services/store/EmailReassociation.h"
#include "services/store/EmailRowCodec.h"
#include "services/store/EmailRowWriter.h"
#include "services/store/StoreFile.h"
#include "services/store/StoreIntegrity.h"
#include "services/store/StoreLifecycleError.h"
#include "services/store/StoreSchema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

void checkIntegrity(const QString& storePath, const SqliteErrorObserver& observer)
{
    try {
        SqliteConnection connection = PersistentContainer::openReadConnection(storePath);
        connection.setErrorObserver(observer);
        const std::optional<SqliteError> damage = StoreIntegrity::quickCheck(connection);
        if (!damage) {
            AppLogger::general().info(u"Store integrity check passed"_s);
            return;
        }
        AppLogger::general().error(u"%1"_s, pub(damage->message()));
        observer(*damage);
    } catch (const std::exception& error) {
        // A damage error has reached the observer already.
        AppLogger::general().error(u"Store integrity check could not finish: %1"_s, pub(errorDescription(error)));
    }
}

} // namespace

DatabaseService& DatabaseService::shared()
{
    return SharedDefault<DatabaseService>::get();
}

QString DatabaseService::defaultStorePath()
{
    return AppPaths::dataFolder() + u'/' + storeFileName.toString();
}

DatabaseService::DatabaseService(EncryptionService& encryptionService, QString storePath, bool isTestEnvironment,
                                 Clock clock)
    : m_encryptionService(encryptionService)
    , m_isTestEnvironment(isTestEnvironment)
    , m_clock(std::move(clock))
    , m_conversionPool(std::make_unique<QThreadPool>())
    , m_storePath(std::move(storePath))
{
    if (m_isTestEnvironment) {
        m_testFolder = std::make_unique<QTemporaryDir>();
        m_storePath = m_testFolder->filePath(storeFileName.toString());
    }
}

DatabaseService::~DatabaseService() = default;

PersistentContainer& DatabaseService::persistentContainer()
{
    if (m_replacingFiles)
        throw StoreLifecycleError::filesBeingReplaced();
    if (!m_container)
        m_container = createPersistentContainer();
    return *m_container;
}

SqliteConnection& DatabaseService::writeConnection()
{
    return persistentContainer().connection();
}

QString DatabaseService::openStorePath()
{
    (void)writeConnection(); // throws when no store could be opened
    return m_storePath;
}

EmailBackgroundReads DatabaseService::backgroundReads()
{
    const QString path = openStorePath();
    return EmailBackgroundReads(path, m_encryptionService, *m_conversionPool, damageObserver());
}

std::function<WorkerWriteGate::Connection()> DatabaseService::workerConnectionOpener()
{
    return [path = openStorePath(), observer = damageObserver(), gate = m_workerWrites,
            replacements = m_workerWrites->replacements()] {
        WorkerWriteGate::Pass pass = gate->enter(replacements);
        SqliteConnection connection = PersistentContainer::openWorkerConnection(path);
        connection.setErrorObserver(observer);
        return WorkerWriteGate::Connection{std::move(pass), std::move(connection)};
    };
}

void DatabaseService::ensureStoreLoaded()
{
    (void)persistentContainer();
}

std::unique_ptr<PersistentContainer> DatabaseService::createPersistentContainer()
{
    AppLogger::general().info(u"Core Data store location: %1"_s, pub(m_storePath));
    ++m_generation;
    auto container = std::make_unique<PersistentContainer>(m_storePath, damageObserver());
    const std::optional<Error>& failure = container->loadError();
    if (!failure) {
        AppLogger::general().info(u"Core Data store loaded successfully at: %1"_s, m_storePath);
        return container;
    }
    if (m_isTestEnvironment) {
        AppLogger::general().error(u"Core Data store failed to load in tests (this may be expected): %1"_s,
                                   failure->message());
        return container;
    }
    AppLogger::general().error(u"Core Data failed to load: %1"_s, pub(failure->message()));
    m_storeLoadResult = StoreLoadResult::corrupted(m_storePath, *failure);
    AppLogger::general().error(u"Core Data store is corrupted at %1. Awaiting user recovery decision."_s,
                               pub(m_storePath));
    return container;
}

void DatabaseService::reloadPersistentContainer()
{
    m_container.reset();
    AppLogger::general().info(u"Persistent container reset; will reload on next access"_s);
}

void DatabaseService::beginFileReplacement()
{
    m_workerWrites->close();
    reloadPersistentContainer();
    m_replacingFiles = true;
}

QCoro::Task<void> DatabaseService::workerWritesEnded()
{
    auto wait = [gate = m_workerWrites] {
        gate->waitUntilIdle();
        return true;
    };
    QCoro::Task<bool> waiting = runInBackground(wait);
    (void)co_await waiting;
}

void DatabaseService::endFileReplacement()
{
    m_replacingFiles = false;
    m_workerWrites->open();
}

void DatabaseService::destroyAndRecreateStore(const QString& path)
{
    if (m_isTestEnvironment)
        return;
    if (QFileInfo(path).absoluteFilePath() != QFileInfo(m_storePath).absoluteFilePath())
        throw StoreLifecycleError::notTheStoreFile(path, m_storePath);
    AppLogger::general().info(u"Destroying corrupt store at %1 and recreating..."_s, pub(path));
    // The write connections must be closed before their file moves. The
    // workers' writes are short and this is a rare recovery: waited for here.
    m_workerWrites->close();
    m_workerWrites->waitUntilIdle();
    m_workerWrites->open();
    m_container.reset();
    // The damaged files are the only evidence of what went wrong and may
    // still hold data worth saving by hand: keep them beside the new store.
    if (const std::optional<QString> aside = StoreFile::moveAside(path, m_clock.now()))
        AppLogger::general().info(u"Damaged store kept at %1"_s, pub(*aside));

    m_storeLoadResult = StoreLoadResult::loaded();
    ensureStoreLoaded();
    if (!m_storeLoadResult.isLoaded())
        throw StoreLifecycleError::recreateFailed();
    AppLogger::general().info(u"Store recreated successfully"_s);
}

void DatabaseService::reloadStore()
{
    if (m_isTestEnvironment)
        return;
    AppLogger::general().info(u"Reloading persistent store from disk..."_s);
    m_container.reset();
    m_storeLoadResult = StoreLoadResult::loaded();
    ensureStoreLoaded();
    if (!m_storeLoadResult.isLoaded())
        throw StoreLifecycleError::reloadFailed();
    AppLogger::general().info(u"Store reloaded successfully"_s);
}

void DatabaseService::setDamageListener(std::function<void()> listener)
{
    m_damageListener = std::move(listener);
}

SqliteErrorObserver DatabaseService::damageObserver() const
{
    return [alive = std::weak_ptr<DatabaseService*>(m_alive), generation = m_generation](const SqliteError& error) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!error.isDamage() || application == nullptr)
            return;
        // The failing call, on whatever thread, may still hold the connection
        // and roll back: the store is closed to others once it is done.
        QMetaObject::invokeMethod(
            application,
            [alive, generation, damage = Error(error)] {
            if (const std::shared_ptr<DatabaseService*> database = alive.lock())
                (*database)->noteDamage(damage, generation);
            },
            Qt::QueuedConnection);
    };
}

void DatabaseService::noteDamage(const Error& damage, quint64 generation)
{
    if (generation != m_generation || !m_container || !m_container->isLoaded())
        return;
    AppLogger::general().error(u"Core Data store is damaged: %1"_s, pub(damage.message()));
    if (m_isTestEnvironment) {
        AppLogger::general().error(u"Core Data store damage in tests (this may be expected)"_s);
        return;
    }
    m_container->markDamaged(damage);
    m_storeLoadResult = StoreLoadResult::corrupted(m_storePath, damage);
    AppLogger::general().error(u"Core Data store is corrupted at %1. Awaiting user recovery decision."_s,
                               pub(m_storePath));
    if (m_damageListener)
        m_damageListener();
}

void DatabaseService::checkIntegrityInBackground()
{
    if (!m_container || !m_container->isLoaded())
        return;
    workerPool().start([path = m_storePath, observer = damageObserver()] { checkIntegrity(path, observer); });
}

bool DatabaseService::validateStore(const QString& path) const
{
    if (!QFile::exists(path)) {
        AppLogger::general().error(u"validateStore: file does not exist at %1"_s, pub(path));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::general().error(u"validateStore: cannot open file at %1"_s, pub(path));
        return false;
    }
    file.close();
    if (!StoreFile::hasSqliteHeader(path)) {
        AppLogger::general().error(u"validateStore: file is not a SQLite database at %1"_s, pub(path));
        return false;
    }
    AppLogger::general().info(u"validateStore: SQLite header valid at %1"_s, pub(path));

    QHash<QString, QString> metadata;
    try {
        SqliteConnection connection = PersistentContainer::openInspectionConnection(path);
        metadata = StoreSchema::readMetadata(connection);
    } catch (const Error& error) {
        AppLogger::general().error(u"validateStore: cannot read Core Data metadata at %1: %2"_s, pub(path),
                                   pub(error.message()));
        return false;
    }
    if (metadata.contains(StoreSchema::modelVersionHashesKey.toString())
        || metadata.contains(StoreSchema::storeTypeKey.toString())) {
        AppLogger::general().info(u"validateStore: Core Data metadata verified at %1"_s, pub(path));
        return true;
    }
    AppLogger::general().error(u"validateStore: file lacks Core Data metadata at %1"_s, pub(path));
    return false;
}

} // namespace qm

// ---- Message rows ----------------------------------------------------------

namespace qm {

void DatabaseService::setActiveAccountIds(QSet<QUuid> accountIds)
{
    m_activeAccountIds = std::move(accountIds);
}

QList<QByteArray> DatabaseService::sealBodies(const QList<Email>& emails) const
{
    QList<QByteArray> sealed;
    sealed.reserve(emails.size());
    for (const Email& email : emails)
        sealed.append(m_encryptionService.encryptEmailBody(email.body));
    return sealed;
}

void DatabaseService::saveEmail(const Email& email)
{
    const Email storable = EmailRowCodec::storable(email);
    const QList<QByteArray> sealed = sealBodies({storable});
    SqliteConnection& db = writeConnection();
    SqliteTransaction transaction(db);
    EmailRowWriter(db, m_activeAccountIds, m_clock.now()).save(storable, sealed.constFirst());
    transaction.commit();
    AppLogger::general().info(u"Successfully saved email to database: %1"_s, email.subject.left(50));
}

void DatabaseService::saveBatch(const QList<Email>& emails)
{
    writeBatch(emails, &EmailRowWriter::save);
}

void DatabaseService::saveFetchedEmails(const QList<Email>& emails)
{
    writeBatch(emails, &EmailRowWriter::saveFetched);
}

void DatabaseService::writeBatch(const QList<Email>& emails,
                                 void (EmailRowWriter::*save)(const Email&, const QByteArray&))
{
    if (emails.isEmpty())
        return;
    AppLogger::general().info(u"Starting batch save of %1 emails"_s, emails.size());
    QElapsedTimer timer;
    timer.start();
    QList<Email> storable;
    storable.reserve(emails.size());
    for (const Email& email : emails)
        storable.append(EmailRowCodec::storable(email));
    const QList<QByteArray> sealed = sealBodies(storable);
    SqliteConnection& db = writeConnection();
    SqliteTransaction transaction(db);
    EmailRowWriter writer(db, m_activeAccountIds, m_clock.now());
    for (qsizetype i = 0; i < storable.size(); ++i)
        (writer.*save)(storable.at(i), sealed.at(i));
    transaction.commit();
    AppLogger::general().info(u"Batch save completed: %1 emails in %2s"_s, emails.size(),
                              pub(QString::number(double(timer.elapsed()) / 1000.0, 'f', 2)));
}

QCoro::Task<QList<Email>> DatabaseService::fetchAllEmails()
{
    const EmailBackgroundReads reads = backgroundReads();
    return runInBackground([reads] { return reads.allEmails(); });
}

QCoro::Task<SharedConversions> DatabaseService::fetchAllEmails(ConvertedRows earlier)
{
    const EmailBackgroundReads reads = backgroundReads();
    return runInBackground([reads, earlier = std::move(earlier)] { return reads.allEmails(earlier); });
}

QCoro::Task<QList<Email>> DatabaseService::fetchNewestEmails(int limit)
{
    const EmailBackgroundReads reads = backgroundReads();
    return runInBackground([reads, limit] { return reads.newestEmails(limit); });
}

QList<Email> DatabaseService::fetchEmails(const QUuid& accountId, const QDateTime& from, const QDateTime& to)
{
    SqliteStatement query = EmailRow::prepareSelect(
        writeConnection(),
        u"WHERE providerAccountId = ? AND receivedDate >= ? AND receivedDate <= ? ORDER BY receivedDate DESC"_s);
    query.bindAll(accountId, from, to);
    EmailRowCodec::Conversions conversions = EmailRowCodec::convertRows(query, m_encryptionService, *m_conversionPool);
    if (!conversions.failures.isEmpty())
        std::rethrow_exception(conversions.failures.constFirst());
    return std::move(conversions.emails);
}

QSet<QString> DatabaseService::fetchEmailIds(const QUuid& accountId)
{
    SqliteStatement query = writeConnection().prepare(u"SELECT id FROM EmailEntity WHERE providerAccountId = ?"_s);
    query.bindAll(accountId);
    QSet<QString> ids;
    while (query.step())
        ids.insert(query.text(0));
    return ids;
}

void DatabaseService::updateEmailMetadata(const Email& email)
{
    SqliteConnection& db = writeConnection();
    SqliteTransaction transaction(db);
    EmailRowWriter(db, m_activeAccountIds, m_clock.now()).updateMetadata(EmailRowCodec::storable(email));
    transaction.commit();
    AppLogger::general().debug(u"Updated email metadata: %1"_s, email.id);
}

void DatabaseService::updateReadState(const QList<EmailKey>& keys, bool isRead)
{
    if (keys.isEmpty())
        return;
    SqliteConnection& db = writeConnection();
    SqliteTransaction transaction(db);
    SqliteStatement update = db.prepare(u"UPDATE EmailEntity SET isRead = ? WHERE id = ? AND providerAccountId = ?"_s);
    for (const EmailKey& key : keys) {
        update.bindAll(isRead, key.id, key.providerAccountId);
        update.run();
        update.reset();
    }
    transaction.commit();
}

bool DatabaseService::updateCategory(const Email& email)
{
    const EmailRowCodec::LabelColumns labels = EmailRowCodec::labelColumns(email);
    SqliteConnection& db = writeConnection();
    SqliteTransaction transaction(db);
    db.prepare(u"UPDATE EmailEntity SET category = ?, secondaryLabels = ? WHERE id = ? AND providerAccountId = ?"_s)
        .bindAll(labels.category, labels.secondaryLabels, email.id, email.providerAccountId)
        .run();
    const bool written = db.changes() > 0;
    transaction.commit();
    return written;
}

qsizetype DatabaseService::updateCategories(const QList<Email>& emails)
{
    if (emails.isEmpty())
        return 0;
    SqliteConnection& db = writeConnection();
    SqliteTransaction transaction(db);
    SqliteStatement update = db.prepare(
        u"UPDATE EmailEntity SET category = ?, secondaryLabels = ? WHERE id = ? AND providerAccountId = ?"_s);
    qsizetype written = 0;
    for (const Email& email : emails) {
        const EmailRowCodec::LabelColumns labels = EmailRowCodec::labelColumns(email);
        update.bindAll(labels.category, labels.secondaryLabels, email.id, email.providerAccountId);
        update.run();
        written += db.changes();
        update.reset();
    }
    transaction.commit();
    return written;
}

bool DatabaseService::updateLabels(const Email& email)
{
    const EmailRowCodec::LabelColumns labels = EmailRowCodec::labelColumns(email);
    SqliteConnection& db = writeConnection();
    SqliteTransaction transaction(db);
    db.prepare(
          u"UPDATE EmailEntity SET secondaryLabels = ?, customLabelIds = ? WHERE id = ? AND providerAccountId = ?"_s)
        .bindAll(labels.secondaryLabels, labels.customLabelIds, email.id, email.providerAccountId)
        .run();
    const bool written = db.changes() > 0;
    transaction.commit();
    return written;
}

void DatabaseService::deleteEmail(const QString& id, const QUuid& accountId)
{
    deleteEmailOn(writeConnection(), id, accountId);
}

void DatabaseService::deleteEmailOn(SqliteConnection& db, const QString& id, const QUuid& accountId)
{
    SqliteTransaction transaction(db);
    // The writer's accounts and time play no part in a delete.
    EmailRowWriter(db, {}, {}).deleteEmail(id, accountId);
    transaction.commit();
    AppLogger::general().info(u"Deleted email: %1"_s, id);
}

QList<DatabaseError> DatabaseService::deleteEmails(const QList<EmailKey>& keys)
{
    SqliteConnection& db = writeConnection();
    SqliteTransaction transaction(db);
    EmailRowWriter writer(db, {}, {});
    QList<DatabaseError> missing;
    QStringList deleted;
    for (const EmailKey& key : keys) {
        try {
            writer.deleteEmail(key.id, key.providerAccountId);
            deleted.append(key.id);
        } catch (const DatabaseError& error) {
            missing.append(error);
        }
    }
    transaction.commit();
    for (const QString& id : std::as_const(deleted))
        AppLogger::general().info(u"Deleted email: %1"_s, id);
    return missing;
}

void DatabaseService::deleteAllEmails(const QUuid& accountId)
{
    SqliteConnection& db = writeConnection();
    SqliteTransaction transaction(db);
    db.prepare(u"DELETE FROM EmailEntity WHERE providerAccountId = ?"_s).bindAll(accountId).run();
    // Writes recorded before their message was ever stored have no row to go with.
    db.prepare(u"DELETE FROM PendingWriteBack WHERE providerAccountId = ?"_s).bindAll(accountId).run();
    transaction.commit();
    AppLogger::general().info(u"Deleted all emails for account: %1"_s, json::uuidText(accountId));
}

Email DatabaseService::convertToEmailInBackground(const EmailRow& row, const EncryptionService& encryptionService)
{
    return EmailRowCodec::toEmail(row, encryptionService);
}

// ---- Account re-association and de-duplication --------------------------------

qint64 DatabaseService::bulkReassociateEmails(const QUuid& from, const QUuid& to)
{
    SqliteConnection& db = writeConnection();
    SqliteTransaction transaction(db);
    qint64 removed = 0;
    const qint64 moved = EmailReassociation(db, m_clock.now()).moveAll(from, to, &removed);
    if (moved == 0 && removed == 0) {
        AppLogger::general().debug(u"No emails found for account %1 to reassociate"_s, json::uuidText(from));
        return 0;
    }
    transaction.commit();
    AppLogger::general().info(u"Reassociated %1 emails from %2 to %3"_s, moved, json::uuidText(from),
                              json::uuidText(to));
    return moved;
}

DatabaseService::OrphanReassociation DatabaseService::reassociateOrphanedEmails(
    const QSet<QUuid>& activeAccountIds, const QHash<QString, QUuid>& accountsByEmail)
{
    SqliteConnection& db = writeConnection();
    SqliteTransaction transaction(db);
    EmailReassociation reassociation(db, m_clock.now());
    // No account loaded says nothing about which rows are orphans: the
    // accounts may merely have failed to load.
    EmailReassociation::OrphanCounts counts;
    if (activeAccountIds.isEmpty())
        AppLogger::general().info(u"No active accounts loaded; orphaned email clean-up skipped"_s);
    else
        counts = reassociation.attachOrphans(activeAccountIds, accountsByEmail);
    // The unique (id, account) pair already allows one row per message, and
    // the moves above keep it so: there is nothing left to de-duplicate.
    transaction.commit();

    if (counts.reassociated > 0)
        AppLogger::general().info(u"Reassociated %1 orphaned email(s) to current accounts"_s, counts.reassociated);
    if (counts.tasks > 0)
        AppLogger::general().info(u"Reassociated %1 task(s) of orphaned emails to current accounts"_s, counts.tasks);
    if (counts.deleted > 0)
        AppLogger::general().error(u"Deleted %1 orphaned email(s) that could not be matched to any active account"_s,
                                   counts.deleted);
    return {counts.reassociated, counts.deduplicated, counts.deleted, counts.tasks};
}

QCoro::Task<bool> DatabaseService::hasOrphanedEmails(QSet<QUuid> activeAccountIds)
{
    const EmailBackgroundReads reads = backgroundReads();
    return runInBackground([reads, active = std::move(activeAccountIds)] {
        if (active.isEmpty())
            return false;
        const QSet<QString> stored = reads.storedAccountIds();
        return std::any_of(stored.cbegin(), stored.cend(), [&active](const QString& text) {
            const std::optional<QUuid> id = json::parseUuid(text);
            return id && !active.contains(*id);
        });
    });
}

QCoro::Task<qint64> DatabaseService::duplicateEmailCount()
{
    const std::function<WorkerWriteGate::Connection()> open = workerConnectionOpener();
    const QDateTime now = m_clock.now();
    return runInBackground([open, now] {
        WorkerWriteGate::Connection worker = open();
        return EmailReassociation(worker.db, now).duplicateCount();
    });
}

QCoro::Task<qint64> DatabaseService::deduplicateEmailsByMessageId()
{
    const std::function<WorkerWriteGate::Connection()> open = workerConnectionOpener();
    const QDateTime now = m_clock.now();
    QCoro::Task<qint64> removing = runInBackground([open, now] {
        WorkerWriteGate::Connection worker = open();
        SqliteTransaction transaction(worker.db);
        const qint64 deleted = EmailReassociation(worker.db, now).deduplicate();
        transaction.commit();
        return deleted;
    });
    const qint64 deleted = co_await removing;
    AppLogger::general().info(u"Deduplicated emails: removed %1 duplicate rows"_s, deleted);
    co_return deleted;
}

// ---- Thread, inbox-status and archive queries ----------------------------------

QCoro::Task<QList<Email>> DatabaseService::fetchConversationEmails(QString conversationId, QUuid accountId)
{
    const EmailBackgroundReads reads = backgroundReads();
    return runInBackground(
        [reads, conversationId, accountId] { return reads.conversation(conversationId, accountId); });
}

QCoro::Task<QList<Email>> DatabaseService::fetchEmailsNeedingStatusVerification(QUuid accountId, int limit)
{
    const EmailBackgroundReads reads = backgroundReads();
    return runInBackground([reads, accountId, limit] { return reads.needingStatusVerification(accountId, limit); });
}

QCoro::Task<QList<Email>> DatabaseService::fetchRecentEmailsForStatusCheck(QUuid accountId, int limit, int withinDays)
{
    const EmailBackgroundReads reads = backgroundReads();
    const QDateTime cutoff = m_clock.now().toLocalTime().addDays(-qint64(withinDays));
    return runInBackground(
        [reads, accountId, limit, cutoff] { return reads.recentForStatusCheck(accountId, limit, cutoff); });
}

QCoro::Task<QList<Email>> DatabaseService::fetchEmailsInWindowForStatusCheck(QUuid accountId, QDateTime from,
                                                                             QDateTime to, int limit)
{
    const EmailBackgroundReads reads = backgroundReads();
    return runInBackground(
        [reads, accountId, from, to, limit] { return reads.inWindowForStatusCheck(accountId, from, to, limit); });
}

void DatabaseService::updateInboxStatus(const QString& emailId, const QUuid& accountId, bool inInbox)
{
    SqliteConnection& db = writeConnection();
    SqliteTransaction transaction(db);
    const auto change =
        EmailRowWriter(db, m_activeAccountIds, m_clock.now()).updateInboxStatus(emailId, accountId, inInbox);
    transaction.commit();
    if (change == EmailRowWriter::InboxChange::archived)
        AppLogger::general().debug(u"Email %1 marked as archived"_s, pub(emailId));
    else if (change == EmailRowWriter::InboxChange::returned)
        AppLogger::general().debug(u"Email %1 returned to inbox"_s, pub(emailId));
}

QDateTime DatabaseService::archivedMailCutoff(const QDateTime& now)
{
    return now.addDays(-30);
}

QCoro::Task<QList<Email>> DatabaseService::fetchArchivedEmails(QDateTime olderThan)
{
    const EmailBackgroundReads reads = backgroundReads();
    return runInBackground([reads, olderThan] { return reads.archived(olderThan); });
}

qint64 DatabaseService::purgeArchivedEmails(const QDateTime& olderThan)
{
    SqliteConnection& db = writeConnection();
    SqliteTransaction transaction(db);
    db.prepare(u"DELETE FROM EmailEntity WHERE inInbox = 0 AND archivedAt IS NOT NULL AND archivedAt < ?"_s)
        .bindAll(olderThan)
        .run();
    const qint64 purged = db.changes();
    if (purged == 0)
        return 0;
    transaction.commit();
    AppLogger::general().info(u"Purged %1 archived emails older than %2"_s, purged, json::formatIso8601(olderThan));
    return purged;
}

} // namespace qm
