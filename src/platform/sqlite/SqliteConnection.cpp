#include "platform/sqlite/SqliteConnection.h"

#include "platform/sqlite/SqliteError.h"

#include <QUrl>

#include <sqlite3.h>

#include <utility>

namespace qm {

namespace {

int flagsFor(SqliteConnection::OpenMode mode)
{
    // Each connection belongs to one thread at a time, so SQLite's own
    // per-connection mutex is not needed.
    const int common = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    switch (mode) {
    case SqliteConnection::OpenMode::readOnly:
        return common | SQLITE_OPEN_READONLY;
    case SqliteConnection::OpenMode::readOnlyImmutable:
        return common | SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    case SqliteConnection::OpenMode::readWrite:
        return common | SQLITE_OPEN_READWRITE;
    case SqliteConnection::OpenMode::readWriteCreate:
        return common | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    }
    return common | SQLITE_OPEN_READONLY;
}

QByteArray fileName(const QString& path, SqliteConnection::OpenMode mode)
{
    if (mode != SqliteConnection::OpenMode::readOnlyImmutable)
        return path.toUtf8();
    return "file:" + QUrl::toPercentEncoding(path, "/") + "?mode=ro&immutable=1";
}

} // namespace

SqliteConnection SqliteConnection::open(const QString& path, OpenMode mode)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(fileName(path, mode).constData(), &db, flagsFor(mode), nullptr);
    if (rc != SQLITE_OK) {
        const SqliteError error = SqliteError::fromConnection(db, rc);
        sqlite3_close_v2(db);
        throw error;
    }
    SqliteConnection connection(db, path);
    connection.setBusyTimeout(defaultBusyTimeout);
    return connection;
}

SqliteConnection::SqliteConnection(sqlite3* db, QString path)
    : m_db(db)
    , m_path(std::move(path))
{
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_path(std::move(other.m_path))
    , m_observer(std::move(other.m_observer))
{
}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
        m_observer = std::move(other.m_observer);
    }
    return *this;
}

SqliteConnection::~SqliteConnection()
{
    close();
}

void SqliteConnection::close()
{
    // close_v2 defers the close until the last statement is finalised, so an
    // outliving statement cannot leave a dangling handle behind.
    if (m_db != nullptr)
        sqlite3_close_v2(std::exchange(m_db, nullptr));
}

SqliteError SqliteConnection::failure(int code) const
{
    SqliteError error = SqliteError::fromConnection(m_db, code);
    if (m_observer)
        (*m_observer)(error);
    return error;
}

void SqliteConnection::execute(const QString& sql)
{
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw failure(rc);
}

SqliteStatement SqliteConnection::prepare(const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, nullptr);
    if (rc != SQLITE_OK)
        throw failure(rc);
    return SqliteStatement(statement, m_observer);
}

int SqliteConnection::userVersion()
{
    SqliteStatement statement = prepare(QStringLiteral("PRAGMA user_version"));
    statement.step();
    return int(statement.integer(0));
}

void SqliteConnection::setUserVersion(int version)
{
    execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

void SqliteConnection::enableWriteAheadLog()
{
    SqliteStatement statement = prepare(QStringLiteral("PRAGMA journal_mode = WAL"));
    statement.step();
    const QString mode = statement.text(0);
    if (mode.compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
        throw SqliteError(SQLITE_ERROR, QStringLiteral("Write-ahead logging refused (journal mode %1)").arg(mode));
}

void SqliteConnection::setBusyTimeout(std::chrono::milliseconds timeout)
{
    sqlite3_busy_timeout(m_db, int(timeout.count()));
}

void SqliteConnection::setErrorObserver(SqliteErrorObserver observer)
{
    m_observer = observer ? std::make_shared<const SqliteErrorObserver>(std::move(observer)) : nullptr;
}

qint64 SqliteConnection::changes() const
{
    return sqlite3_changes64(m_db);
}

qint64 SqliteConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

bool SqliteConnection::isInTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

} // namespace qm
