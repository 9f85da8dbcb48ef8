#pragma once

#include "core/Clock.h"
#include "models/BulkOperation.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace qm {

class DatabaseService;
class SqliteConnection;
class SqliteStatement;

// The record of every bulk message action, one BulkOperationEntity row per
// run: what makes runs resumable after a failure or a restart, and the
// history tab's list.
//
// Status groups: "incomplete" runs (pending, inProgress, partiallyFailed) are
// offered again at launch; "terminal" runs (completed, failed) are removed
// by the clean-ups; pending and partiallyFailed runs created more than seven
// days ago are "stale" and go with every clean-up. No clean-up removes an
// inProgress run. Ages are always counted from `createdDate`.
//
// Bound to the main thread like the store it works on; holds no state of its
// own. Every operation that writes is one transaction. Failures:
// `BulkOperationDatabaseError` for a missing or unreadable run, the
// database's own errors unchanged.
class BulkOperationDatabaseService
{
public:
    // The application context's instance (see SharedDefault).
    [[nodiscard]] static BulkOperationDatabaseService& shared();

    // `clock` stamps `lastUpdatedDate` and places the stale cut-off.
    explicit BulkOperationDatabaseService(DatabaseService& database, Clock clock = Clock::system());

    // None when no run has the id; throws invalidEntityData when its row
    // cannot be read back.
    [[nodiscard]] std::optional<BulkOperation> fetchOperation(const QUuid& id);
    // The list reads leave out a row that cannot be read back (an unknown
    // action or status, an unreadable id) and log it, so that one bad row
    // never hides the whole history.
    // Incomplete runs, oldest first.
    [[nodiscard]] QList<BulkOperation> fetchIncompleteOperations();
    // Every run, newest first.
    [[nodiscard]] QList<BulkOperation> fetchAllOperations();
    // Runs whose account ids contain `accountId` exactly, newest first.
    [[nodiscard]] QList<BulkOperation> fetchOperations(const QString& accountId);

    // Inserts the run or overwrites every attribute of its row, including
    // `lastUpdatedDate` as the record holds it.
    void saveOperation(const BulkOperation& operation);

    // The updates below throw operationNotFound for an id without a row and
    // stamp `lastUpdatedDate` with the current time.
    // No `lastError` clears the stored one.
    void updateStatus(const QUuid& id, BulkOperationStatus status, const std::optional<QString>& lastError);
    void updateProgress(const QUuid& id, const QStringList& completedIds, const QStringList& failedIds,
                        const QStringList& pendingIds, const QList<EmailKey>& unanswered);
    // The count stops at the largest value its column holds (32767).
    void incrementRetryCount(const QUuid& id);
    void resetRetryCount(const QUuid& id);

    // Deletes terminal runs created before `olderThan` (strictly), then the
    // stale runs. Saves and logs only when something was deleted.
    void deleteCompletedOperations(const QDateTime& olderThan);
    // Deletes every terminal run, then the stale runs ("Clear History").
    void deleteAllTerminalOperations();
    // For an account that is gone: its runs go, and a run of several
    // accounts goes on without it. Returns how many runs were deleted.
    qint64 forgetAccount(const QString& accountId);

private:
    [[nodiscard]] SqliteStatement prepareSelect(const QString& clause);
    // Converts every row; rows that cannot be read back are logged and left out.
    [[nodiscard]] static QList<BulkOperation> convertList(SqliteStatement& query);
    // Throws `BulkOperationDatabaseError::invalidEntityData`.
    [[nodiscard]] static BulkOperation convertToModel(const SqliteStatement& row);
    // Deletes the stale runs inside the caller's transaction; returns how many.
    qint64 purgeZombieRecords(SqliteConnection& db);
    // Applies `assignments` (bound to `values`) and the current time as
    // `lastUpdatedDate` to the run's row; throws operationNotFound.
    template <typename... Values>
    void updateOperation(const QUuid& id, const QString& assignments, const Values&... values);

    DatabaseService& m_database;
    Clock m_clock;
};

} // namespace qm
