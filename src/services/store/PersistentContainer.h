#pragma once

#include "core/Error.h"
#include "platform/sqlite/SqliteConnection.h"

#include <QString>

#include <optional>

namespace qm {

// The opened store: its file and the one write connection, which belongs to
// the thread that created the container (the main thread). Background reads
// open connections of their own with `openReadConnection`. Destroying the
// container closes the write connection, which folds the write-ahead log back
// into the file and removes the companions, so the files may then be replaced.
//
// Loading never throws. A file that cannot serve as the store (not a database,
// a database of another program, a schema newer than this program's, a
// damaged header) leaves the container without a store and `loadError()` set,
// and the file is not changed in any way. Damage that shows only later, in a
// page the load never read, is recorded with `markDamaged` and ends the store's
// use the same way.
class PersistentContainer
{
public:
    // `observer` is told of each failure of the write connection.
    explicit PersistentContainer(QString storePath, SqliteErrorObserver observer = {});

    PersistentContainer(const PersistentContainer&) = delete;
    PersistentContainer& operator=(const PersistentContainer&) = delete;

    [[nodiscard]] const QString& storePath() const { return m_storePath; }
    [[nodiscard]] bool isLoaded() const { return m_connection.has_value() && !m_damaged; }
    [[nodiscard]] const std::optional<Error>& loadError() const { return m_loadError; }

    // The write connection. Throws when no store is loaded.
    [[nodiscard]] SqliteConnection& connection();

    // Ends the use of a store found damaged: from now on it counts as not
    // loaded, with `damage` as the reason. The connection itself stays open
    // until the container goes, so that a call still holding it can roll
    // back what it began.
    void markDamaged(Error damage);

    // A new read-only connection to the store at `storePath`, for one read on
    // whatever thread calls it.
    [[nodiscard]] static SqliteConnection openReadConnection(const QString& storePath);
    // A new write connection to the store at `storePath`, for one write on
    // whatever thread calls it. It waits out the other connections' locks
    // (the busy timeout) and commits as the write connection does.
    [[nodiscard]] static SqliteConnection openWorkerConnection(const QString& storePath);

    // A read-only connection for looking at a file that may not be a store at
    // all. It creates no files beside it unless the file already has a
    // write-ahead log (then someone has it open or a crash left one behind).
    [[nodiscard]] static SqliteConnection openInspectionConnection(const QString& path);

private:
    [[nodiscard]] static SqliteConnection load(const QString& storePath);
    static void checkExistingFile(const QString& storePath);

    QString m_storePath;
    std::optional<SqliteConnection> m_connection;
    std::optional<Error> m_loadError;
    bool m_damaged = false;
};

} // namespace qm
