#pragma once

#include <functional>

namespace qm {

class SqliteError;

// Told of each failure that a connection, or a statement prepared on it,
// reports: on the thread that met it, just before the failure is thrown. It
// must neither throw nor use the connection.
using SqliteErrorObserver = std::function<void(const SqliteError&)>;

} // namespace qm
