#pragma once

#include "platform/sqlite/SqliteError.h"

#include <optional>

namespace qm {

class SqliteConnection;

// SQLite's quick check of a whole store file: every page of every table and
// index read and its structure tested, without comparing indexes to their
// tables. Blocks for a time that grows with the file: run it on a worker.
namespace StoreIntegrity {

// None when the store is whole; otherwise the damage, as SQLITE_CORRUPT
// with SQLite's first findings. Throws the SqliteError of a check that
// could not run to its end (a page too damaged to read is one).
[[nodiscard]] std::optional<SqliteError> quickCheck(SqliteConnection& connection);

} // namespace StoreIntegrity

} // namespace qm
