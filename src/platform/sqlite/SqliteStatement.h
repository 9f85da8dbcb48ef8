#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include "platform/sqlite/SqliteErrorObserver.h"

#include <concepts>
#include <memory>
#include <optional>

struct sqlite3_stmt;

namespace qm {

// The storage class of one column value as SQLite holds it.
enum class SqliteType { integer, real, text, blob, null };

// One prepared statement, finalised when the object dies.
//
// Typed binding keeps every kind of value in one stored form: Booleans as 0 or
// 1, dates as whole milliseconds since the Unix epoch (an invalid date as
// NULL), UUIDs as UPPER-case 36-character text, byte arrays as blobs and
// `std::nullopt` as NULL. Parameters are numbered from 1, columns from 0.
class SqliteStatement
{
public:
    // `observer` is told of each failure before it is thrown.
    explicit SqliteStatement(sqlite3_stmt* statement, std::shared_ptr<const SqliteErrorObserver> observer = nullptr);
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    void bind(int index, std::nullopt_t);
    void bind(int index, bool value);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void bind(int index, T value) { bindInteger(index, qint64(value)); }
    void bind(int index, double value);
    void bind(int index, const QString& value);
    void bind(int index, const QByteArray& value);
    void bind(int index, const QDateTime& value);
    void bind(int index, const QUuid& value);
    template <typename T>
    void bind(int index, const std::optional<T>& value)
    {
        if (value)
            bind(index, *value);
        else
            bind(index, std::nullopt);
    }
    // A C string would silently bind as a Boolean.
    void bind(int index, const char*) = delete;

    // Binds the values to parameters 1, 2, ... in order.
    template <typename... Values>
    SqliteStatement& bindAll(const Values&... values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Advances to the next row: true when one is available, false when done.
    // Throws SqliteError on failure.
    bool step();
    // Runs a statement that returns no rows to its end.
    void run();
    // Makes the statement ready to run again with fresh parameters.
    void reset();

    [[nodiscard]] int columnCount() const;
    [[nodiscard]] SqliteType columnType(int column) const;
    [[nodiscard]] bool isNull(int column) const { return columnType(column) == SqliteType::null; }

    // Plain readers convert as SQLite does (NULL reads as 0, empty text or empty
    // bytes); the optional readers give none for NULL.
    [[nodiscard]] qint64 integer(int column) const;
    [[nodiscard]] double real(int column) const;
    [[nodiscard]] QString text(int column) const;
    [[nodiscard]] QByteArray blob(int column) const;
    // The bytes of a text (UTF-8) or blob value in place, without a copy;
    // valid until the statement steps, resets or dies.
    [[nodiscard]] QByteArrayView bytes(int column) const;
    [[nodiscard]] QDateTime date(int column) const;
    [[nodiscard]] std::optional<qint64> optionalInteger(int column) const;
    [[nodiscard]] std::optional<bool> optionalBool(int column) const;
    [[nodiscard]] std::optional<double> optionalReal(int column) const;
    [[nodiscard]] std::optional<QString> optionalText(int column) const;
    [[nodiscard]] std::optional<QByteArray> optionalBlob(int column) const;
    [[nodiscard]] std::optional<QDateTime> optionalDate(int column) const;

    // Dates in their stored form and back.
    [[nodiscard]] static qint64 storedDate(const QDateTime& date);
    [[nodiscard]] static QDateTime dateFromStored(qint64 milliseconds);

private:
    void bindInteger(int index, qint64 value);
    void check(int rc) const;
    [[noreturn]] void fail(int rc) const;
    void finalize();

    sqlite3_stmt* m_statement = nullptr;
    std::shared_ptr<const SqliteErrorObserver> m_observer;
};

} // namespace qm
