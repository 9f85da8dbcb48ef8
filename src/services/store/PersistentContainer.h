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
// and the file is not changed in any way.
class PersistentContainer
{
public:
    explicit PersistentContainer(QString storePath);

    PersistentContainer(const PersistentContainer&) = delete;
    PersistentContainer& operator=(const PersistentContainer&) = delete;

    [[nodiscard]] const QString& storePath() const { return m_storePath; }
    [[nodiscard]] bool isLoaded() const { return m_connection.has_value(); }
    [[nodiscard]] const std::optional<Error>& loadError() const { return m_loadError; }

    // The write connection. Throws when no store is loaded.
    [[nodiscard]] SqliteConnection& connection();

    // A new read-only connection to the store at `storePath`, for one read on
    // whatever thread calls it.
    [[nodiscard]] static SqliteConnection openReadConnection(const QString& storePath);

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
};

} // namespace qm
