#pragma once

#include "core/Error.h"

struct sqlite3;

namespace qm {

// A failure reported by SQLite. `code()` is the extended result code, so that
// callers can tell a busy database from a damaged or foreign file.
class SqliteError : public Error
{
public:
    SqliteError(int extendedCode, const QString& message);

    // The last error of `db`, or the text of `code` when `db` has none.
    [[nodiscard]] static SqliteError fromConnection(sqlite3* db, int code);

    // The primary result code (SQLITE_BUSY, SQLITE_NOTADB, ...).
    [[nodiscard]] int primaryCode() const { return code() & 0xff; }
    // Whether SQLite found the file damaged or not a database at all
    // (SQLITE_CORRUPT, SQLITE_NOTADB), as opposed to busy, full or closed.
    [[nodiscard]] bool isDamage() const;
};

} // namespace qm
