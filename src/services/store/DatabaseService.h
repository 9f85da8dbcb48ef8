#pragma once

#include "core/Clock.h"
#include "models/Email.h"
#include "models/EmailKey.h"
#include "services/store/ConvertedRows.h"
#include "services/store/EmailRow.h"
#include "services/store/PersistentContainer.h"
#include "services/store/StoreLoadResult.h"
#include "services/store/WorkerWriteGate.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QThreadPool;

namespace qm {

class DatabaseError;
class EmailBackgroundReads;
class EmailRowWriter;
class EncryptionService;

// Owner of the one local store: where it lives, opening it on first use,
// recording a store that cannot be opened, and the operations that reload,
// destroy and validate it. The message rows are read and written through it
// as well; the task, newsletter-sender and bulk-operation stores reach the
// database through `persistentContainer()`.
//
// Bound to the main thread: the write connection and every synchronous
// operation are used there. Long reads run on worker threads with connections
// of their own and hand back plain values.
//
// Every operation that writes is one transaction: it commits whole or, on any
// failure, leaves the store exactly as it was.
//
// Damage that the open missed (a page that only a later read or write, or
// the integrity check, meets) ends the use of the store as a failed open
// does: `storeLoadResult()` says corrupted, every access throws, and the
// damage listener hears of it once.
class DatabaseService
{
public:
    static constexpr QStringView storeFileName = u"QuillmarshModel.sqlite";

    // The application context's instance (see SharedDefault).
    [[nodiscard]] static DatabaseService& shared();
    // "QuillmarshModel.sqlite" in the application's data folder.
    [[nodiscard]] static QString defaultStorePath();

    // `storePath` is ignored when `isTestEnvironment` is set: the store then
    // lives in a fresh temporary folder owned by this instance, a load failure
    // is only logged, and reloading or destroying the store does nothing.
    DatabaseService(EncryptionService& encryptionService, QString storePath, bool isTestEnvironment = false,
                    Clock clock = Clock::system());
    ~DatabaseService();

    DatabaseService(const DatabaseService&) = delete;
    DatabaseService& operator=(const DatabaseService&) = delete;

    [[nodiscard]] EncryptionService& encryptionService() const { return m_encryptionService; }
    [[nodiscard]] bool isTestEnvironment() const { return m_isTestEnvironment; }
    [[nodiscard]] const QString& storePath() const { return m_storePath; }

    // ---- Container and lifecycle -------------------------------------------

    // The container, created and loaded on first access. When the load fails
    // the container exists without a store and `storeLoadResult()` says why.
    [[nodiscard]] PersistentContainer& persistentContainer();
    [[nodiscard]] const StoreLoadResult& storeLoadResult() const { return m_storeLoadResult; }

    // Creates and loads the container when none exists; nothing otherwise.
    void ensureStoreLoaded();
    // Closes and drops the container; the next access loads it again, from
    // whatever files are then on disk. `storeLoadResult()` does not change.
    void reloadPersistentContainer();
    // Closes the store for a replacement of its files on disk. Until
    // `endFileReplacement`, every access to the container throws
    // StoreLifecycleError::filesBeingReplaced instead of opening whatever
    // half-swapped files lie there.
    // Writes on workers' connections asked for before it are refused from
    // now on, unless already under way (see `workerWritesEnded`).
    void beginFileReplacement();
    // Ends once the writes under way on workers' connections have ended:
    // after `beginFileReplacement`, the files may then be replaced.
    [[nodiscard]] QCoro::Task<void> workerWritesEnded();
    // Lets the next access open the store from the files then on disk.
    void endFileReplacement();
    [[nodiscard]] bool isReplacingFiles() const { return m_replacingFiles; }
    // Moves the store file at `path` and its companions aside (see
    // `StoreFile::moveAside`), then opens a new empty store; a write under
    // way on a worker's connection is waited for, and one asked for before
    // is refused. Refuses, with
    // StoreLifecycleError::notTheStoreFile, a path that is not this store's
    // file. Throws the move's error, or recreateFailed when the new store
    // cannot be opened.
    void destroyAndRecreateStore(const QString& path);
    // Reopens the store from disk. Throws StoreLifecycleError::reloadFailed
    // when it cannot be opened (the result then says corrupted).
    void reloadStore();
    // Whether the file at `path` looks like a store of this program: the
    // SQLite header and the store's metadata. Never throws, never writes.
    [[nodiscard]] bool validateStore(const QString& path) const;

    // ---- Damage found while the store is open --------------------------------

    // Called on the main thread, once per store opened, when that store turns
    // out damaged; the result is corrupted by then. Replaces any earlier
    // listener; an empty one removes it.
    void setDamageListener(std::function<void()> listener);
    // For a connection of anyone's to the open store: a failure of SQLite
    // finding the file damaged (SQLITE_CORRUPT, SQLITE_NOTADB), on whatever
    // thread, ends the store's use as soon as the main thread is free. The
    // store opened next is not affected.
    [[nodiscard]] SqliteErrorObserver damageObserver() const;
    // Opens a write connection of its own to the open store, for one write
    // on a worker thread: call this on the main thread (it throws when no
    // store is open) and the function it returns on the worker. The two
    // connections wait out each other's locks; damage the worker's connection
    // meets ends the store's use as the write connection's would. Once the
    // store's files are replaced (a restore, a recreated store), the function
    // throws a StoreLifecycleError instead: its write was meant for the files
    // replaced. A replacement waits for the connections open till they close.
    [[nodiscard]] std::function<WorkerWriteGate::Connection()> workerConnectionOpener();
    // Runs SQLite's quick check of the open store on a worker, so that damage
    // is found before a write meets it; what it finds counts as damage met
    // by a read. Returns at once; does nothing while no store is open.
    void checkIntegrityInBackground();

    // ---- Message rows -------------------------------------------------------
    //
    // A message is stored once per (id, account). Writes encrypt every body
    // before they touch the database. Failures: `DatabaseError` for a missing
    // or unreadable row, the database's and the encryption's own errors
    // unchanged.

    // The accounts currently signed in. A save finding no row for its (id,
    // account) pair takes over a row of the same message id only from an
    // account outside this set, never from a live account; while no set has
    // been given, it takes over none.
    void setActiveAccountIds(QSet<QUuid> accountIds);

    // Inserts or updates the message's row. A category-less message that takes
    // over a left-behind row keeps that row's category and labels.
    void saveEmail(const Email& email);
    // All messages in one transaction: every one is saved, or none is.
    void saveBatch(const QList<Email>& emails);
    // Copies just fetched from the provider, in one transaction. Where a copy
    // brings no category, secondary labels, custom labels or phishing verdict,
    // its stored row keeps them; the inbox flag and archive time move as
    // `updateInboxStatus` moves them. A copy without a row is saved as is.
    void saveFetchedEmails(const QList<Email>& emails);
    // Every row, newest first; rows that cannot be read are skipped.
    [[nodiscard]] QCoro::Task<QList<Email>> fetchAllEmails();
    // The same, as shared messages: each row unchanged since the read that
    // made `earlier` is the very message made then, not a new copy.
    [[nodiscard]] QCoro::Task<SharedConversions> fetchAllEmails(ConvertedRows earlier);
    // The newest `limit` rows, newest first, without reading the others: what
    // a first screen shows before the full list is in. Rows that cannot be
    // read are skipped.
    [[nodiscard]] QCoro::Task<QList<Email>> fetchNewestEmails(int limit);
    // The account's rows received in [from, to], newest first, on the calling
    // (main) thread. The first row that cannot be read fails the call.
    [[nodiscard]] QList<Email> fetchEmails(const QUuid& accountId, const QDateTime& from, const QDateTime& to);
    // The message ids stored for the account; no body is read.
    [[nodiscard]] QSet<QString> fetchEmailIds(const QUuid& accountId);
    // Copies read state, provider labels and inbox state onto the stored row.
    void updateEmailMetadata(const Email& email);
    // Sets the read state of the rows of these (id, account) pairs, in one
    // transaction. Only that column changes, and a pair without a row is
    // skipped: a message deleted meanwhile is never brought back.
    void updateReadState(const QList<EmailKey>& keys, bool isRead);
    // Writes the message's category and secondary labels onto the row of its
    // (id, account) pair, and nothing else; without a row nothing is written.
    // True when a row took the change.
    bool updateCategory(const Email& email);
    // The same for many messages in one transaction: every row takes the
    // change, or none does. Returns how many rows took it; a pair without a
    // row is skipped and never inserted.
    qsizetype updateCategories(const QList<Email>& emails);
    // Writes the message's secondary and custom labels onto the row of its
    // (id, account) pair, and nothing else; without a row nothing is written.
    // True when a row took the change.
    bool updateLabels(const Email& email);
    // A deleted message's pending category write-back goes with it, whatever
    // path deletes it (PendingWriteBackStore); deleting an account's mail
    // also forgets its writes recorded for messages never stored.
    void deleteEmail(const QString& id, const QUuid& accountId);
    // `deleteEmail` over the connection given, such as a worker's own.
    static void deleteEmailOn(SqliteConnection& db, const QString& id, const QUuid& accountId);
    // `deleteEmail` of many messages in one transaction; a message with no
    // row is no failure of the others. Returns the errors of those that had
    // none (`DatabaseError` emailNotFound); throws the database's own error,
    // having deleted nothing.
    QList<DatabaseError> deleteEmails(const QList<EmailKey>& keys);
    void deleteAllEmails(const QUuid& accountId);
    // The one conversion of a row into a message; safe on any thread.
    [[nodiscard]] static Email convertToEmailInBackground(const EmailRow& row,
                                                          const EncryptionService& encryptionService);

    // ---- Account re-association and de-duplication ---------------------------

    struct OrphanReassociation
    {
        qint64 reassociated = 0;
        qint64 deduplicated = 0;
        qint64 deleted = 0;
        qint64 tasks = 0;
    };

    // Moves every row of `from` to `to`. Where `to` already holds the same
    // message, the better of the two rows is kept. Returns the rows moved.
    qint64 bulkReassociateEmails(const QUuid& from, const QUuid& to);
    // Rows of accounts outside `activeAccountIds` go to the account among
    // their recipients or sender (`accountsByEmail` keyed by lower-case
    // address), their tasks with them, or are deleted when none matches; a
    // row moved onto a copy its new account holds already keeps the better
    // of the two. With no active account at all (say, the accounts failed to
    // load) no row is treated as an orphan.
    OrphanReassociation reassociateOrphanedEmails(const QSet<QUuid>& activeAccountIds,
                                                  const QHash<QString, QUuid>& accountsByEmail);
    // Whether a row of an account outside `activeAccountIds` exists (rows
    // whose account id cannot be read do not count), read off the main
    // thread from the account index alone. False while the set is empty.
    [[nodiscard]] QCoro::Task<bool> hasOrphanedEmails(QSet<QUuid> activeAccountIds);
    // Surplus rows of the same (id, account) pair, counted on a worker.
    [[nodiscard]] QCoro::Task<qint64> duplicateEmailCount();
    // Keeps the best row of each (id, account) pair and deletes the others,
    // in one transaction on a worker connection; returns how many went.
    QCoro::Task<qint64> deduplicateEmailsByMessageId();

    // ---- Thread, inbox-status and archive queries ----------------------------

    [[nodiscard]] QCoro::Task<QList<Email>> fetchConversationEmails(QString conversationId, QUuid accountId);
    [[nodiscard]] QCoro::Task<QList<Email>> fetchEmailsNeedingStatusVerification(QUuid accountId, int limit);
    // Received within the last `withinDays` calendar days of local time.
    [[nodiscard]] QCoro::Task<QList<Email>> fetchRecentEmailsForStatusCheck(QUuid accountId, int limit, int withinDays);
    [[nodiscard]] QCoro::Task<QList<Email>> fetchEmailsInWindowForStatusCheck(QUuid accountId, QDateTime from,
                                                                              QDateTime to, int limit);
    // Records one report of the provider: `archivedAt` is set when the message
    // is first reported out of the inbox and cleared when it comes back.
    void updateInboxStatus(const QString& emailId, const QUuid& accountId, bool inInbox);

    // The cut-off for purging archived mail: 30 days before `now`. Compute it
    // once per purge and pass the same value to both calls below, so that the
    // purge deletes exactly the rows the listing returned.
    [[nodiscard]] static QDateTime archivedMailCutoff(const QDateTime& now);
    // Rows out of the inbox since before `olderThan`, every account.
    [[nodiscard]] QCoro::Task<QList<Email>> fetchArchivedEmails(QDateTime olderThan);
    // Deletes the rows `fetchArchivedEmails(olderThan)` lists; returns how many.
    qint64 purgeArchivedEmails(const QDateTime& olderThan);

private:
    [[nodiscard]] std::unique_ptr<PersistentContainer> createPersistentContainer();
    void noteDamage(const Error& damage, quint64 generation);
    [[nodiscard]] QString openStorePath();
    [[nodiscard]] QList<QByteArray> sealBodies(const QList<Email>& emails) const;
    void writeBatch(const QList<Email>& emails, void (EmailRowWriter::*save)(const Email&, const QByteArray&));
    [[nodiscard]] SqliteConnection& writeConnection();
    [[nodiscard]] EmailBackgroundReads backgroundReads();

    EncryptionService& m_encryptionService;
    bool m_isTestEnvironment;
    Clock m_clock;
    std::unique_ptr<QTemporaryDir> m_testFolder;
    // Rows are converted here rather than on the global pool: the long reads
    // themselves run there and wait for their conversions, and a pool whose
    // every thread waits for work queued behind it never finishes.
    std::unique_ptr<QThreadPool> m_conversionPool;
    QString m_storePath;
    std::unique_ptr<PersistentContainer> m_container;
    QSet<QUuid> m_activeAccountIds;
    StoreLoadResult m_storeLoadResult = StoreLoadResult::loaded();
    bool m_replacingFiles = false;
    std::shared_ptr<WorkerWriteGate> m_workerWrites = std::make_shared<WorkerWriteGate>();
    // Counts the containers made, so that damage met in one store is never
    // charged to the store that replaced it.
    quint64 m_generation = 0;
    std::function<void()> m_damageListener;
    // Gone with the service: damage reported from a worker afterwards is
    // dropped.
    std::shared_ptr<DatabaseService*> m_alive = std::make_shared<DatabaseService*>(this);
};

} // namespace qm
