#include "platform/sqlite/SqliteStatement.h"

#include "core/Utf8.h"
#include "platform/sqlite/SqliteError.h"

#include <QTimeZone>

#include <sqlite3.h>

#include <utility>

namespace qm {

SqliteStatement::SqliteStatement(sqlite3_stmt* statement, std::shared_ptr<const SqliteErrorObserver> observer)
    : m_statement(statement)
    , m_observer(std::move(observer))
{
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr))
    , m_observer(std::move(other.m_observer))
{
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        finalize();
        m_statement = std::exchange(other.m_statement, nullptr);
        m_observer = std::move(other.m_observer);
    }
    return *this;
}

SqliteStatement::~SqliteStatement()
{
    finalize();
}

void SqliteStatement::finalize()
{
    if (m_statement != nullptr)
        sqlite3_finalize(std::exchange(m_statement, nullptr));
}

void SqliteStatement::check(int rc) const
{
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqliteStatement::fail(int rc) const
{
    const SqliteError error = SqliteError::fromConnection(sqlite3_db_handle(m_statement), rc);
    if (m_observer)
        (*m_observer)(error);
    throw error;
}

void SqliteStatement::bind(int index, std::nullopt_t)
{
    check(sqlite3_bind_null(m_statement, index));
}

void SqliteStatement::bind(int index, bool value)
{
    bindInteger(index, value ? 1 : 0);
}

void SqliteStatement::bindInteger(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_statement, index, value));
}

void SqliteStatement::bind(int index, double value)
{
    check(sqlite3_bind_double(m_statement, index, value));
}

void SqliteStatement::bind(int index, const QString& value)
{
    // Qt would write a lone surrogate as "?"; the stores keep it as U+FFFD
    // (see Utf8::replacingLoneSurrogates), and a lookup must bind the same.
    const QByteArray utf8 = Utf8::replacingLoneSurrogates(value).toUtf8();
    check(sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
}

void SqliteStatement::bind(int index, const QByteArray& value)
{
    // A null QByteArray has no data pointer, which SQLite would store as NULL;
    // an empty blob is a value, so give it one.
    static const char empty = 0;
    const char* data = value.isNull() ? &empty : value.constData();
    check(sqlite3_bind_blob64(m_statement, index, data, sqlite3_uint64(value.size()), SQLITE_TRANSIENT));
}

void SqliteStatement::bind(int index, const QDateTime& value)
{
    if (!value.isValid()) {
        bind(index, std::nullopt);
        return;
    }
    bindInteger(index, storedDate(value));
}

void SqliteStatement::bind(int index, const QUuid& value)
{
    bind(index, value.toString(QUuid::WithoutBraces).toUpper());
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(rc);
}

void SqliteStatement::run()
{
    while (step()) {
    }
}

void SqliteStatement::reset()
{
    // The result of reset repeats the last step's error, which step already threw.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

SqliteType SqliteStatement::columnType(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return SqliteType::integer;
    case SQLITE_FLOAT:
        return SqliteType::real;
    case SQLITE_TEXT:
        return SqliteType::text;
    case SQLITE_BLOB:
        return SqliteType::blob;
    default:
        return SqliteType::null;
    }
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString SqliteStatement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return QString::fromUtf8(data, size);
}

QByteArray SqliteStatement::blob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return QByteArray(data, size);
}

QByteArrayView SqliteStatement::bytes(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_statement, column));
}

QDateTime SqliteStatement::date(int column) const
{
    return dateFromStored(integer(column));
}

std::optional<qint64> SqliteStatement::optionalInteger(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

std::optional<bool> SqliteStatement::optionalBool(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return integer(column) != 0;
}

std::optional<double> SqliteStatement::optionalReal(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return real(column);
}

std::optional<QString> SqliteStatement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::optional<QByteArray> SqliteStatement::optionalBlob(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return blob(column);
}

std::optional<QDateTime> SqliteStatement::optionalDate(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return date(column);
}

qint64 SqliteStatement::storedDate(const QDateTime& date)
{
    return date.toMSecsSinceEpoch();
}

QDateTime SqliteStatement::dateFromStored(qint64 milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc());
}

} // namespace qm
