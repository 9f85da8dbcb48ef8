#pragma once

#include "platform/sqlite/SqliteErrorObserver.h"
#include "platform/sqlite/SqliteStatement.h"

#include <QString>

#include <chrono>
#include <memory>

struct sqlite3;

namespace qm {

class SqliteError;

// One SQLite connection, closed when the object dies. A connection is used by
// one thread at a time: the store's write connection stays on the main thread
// and every background read opens its own.
class SqliteConnection
{
public:
    enum class OpenMode {
        readOnly, // never writes to the database file
        // Reads the file alone as it is on disk: no locks, no write-ahead-log
        // companions read or created. Only for a file no one has open.
        readOnlyImmutable,
        readWrite,       // the file must exist
        readWriteCreate, // creates an empty file when there is none
    };

    static constexpr std::chrono::milliseconds defaultBusyTimeout{2000};

    // Throws SqliteError when the file cannot be opened. Opening succeeds for
    // any readable file: whether it is a database shows at the first read.
    [[nodiscard]] static SqliteConnection open(const QString& path, OpenMode mode);

    SqliteConnection(SqliteConnection&& other) noexcept;
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection();

    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] sqlite3* handle() const { return m_db; }

    // Runs one or more statements that return no rows.
    void execute(const QString& sql);
    [[nodiscard]] SqliteStatement prepare(const QString& sql);

    [[nodiscard]] int userVersion();
    void setUserVersion(int version);
    // Switches the file to write-ahead logging; throws when SQLite refuses.
    void enableWriteAheadLog();
    void setBusyTimeout(std::chrono::milliseconds timeout);
    // Tells `observer` of every later failure of this connection and of the
    // statements prepared on it from now on.
    void setErrorObserver(SqliteErrorObserver observer);

    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    [[nodiscard]] qint64 changes() const;
    [[nodiscard]] qint64 lastInsertRowId() const;
    [[nodiscard]] bool isInTransaction() const;

private:
    SqliteConnection(sqlite3* db, QString path);
    void close();
    // The error of a failed call, after the observer has seen it.
    [[nodiscard]] SqliteError failure(int code) const;

    sqlite3* m_db = nullptr;
    QString m_path;
    std::shared_ptr<const SqliteErrorObserver> m_observer;
};

} // namespace qm
