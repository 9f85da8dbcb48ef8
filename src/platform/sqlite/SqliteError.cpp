#include "platform/sqlite/SqliteError.h"

#include <sqlite3.h>

namespace qm {

SqliteError::SqliteError(int extendedCode, const QString& message)
    : Error(QStringLiteral("SQLite"), extendedCode, message)
{
}

bool SqliteError::isDamage() const
{
    return primaryCode() == SQLITE_CORRUPT || primaryCode() == SQLITE_NOTADB;
}

SqliteError SqliteError::fromConnection(sqlite3* db, int code)
{
    // The connection's message belongs to its most recent call, which is the
    // failing one as long as nothing ran in between.
    const bool hasOwnMessage = db != nullptr && sqlite3_extended_errcode(db) == code;
    const char* text = hasOwnMessage ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return SqliteError(code, QString::fromUtf8(text));
}

} // namespace qm
