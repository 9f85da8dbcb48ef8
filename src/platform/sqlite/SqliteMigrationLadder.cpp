#include "platform/sqlite/SqliteMigrationLadder.h"

#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteError.h"
#include "platform/sqlite/SqliteTransaction.h"

#include <sqlite3.h>

namespace qm {

SqliteMigrationLadder::SqliteMigrationLadder(QList<Step> steps)
    : m_steps(std::move(steps))
{
}

int SqliteMigrationLadder::apply(SqliteConnection& connection) const
{
    const int initial = connection.userVersion();
    if (initial > targetVersion() || initial < 0) {
        throw SqliteError(SQLITE_CANTOPEN,
                          QStringLiteral("The database has schema version %1; this program reads versions up to %2")
                              .arg(initial)
                              .arg(targetVersion()));
    }
    for (int version = initial; version < targetVersion(); ++version) {
        SqliteTransaction transaction(connection);
        m_steps.at(version)(connection);
        connection.setUserVersion(version + 1);
        transaction.commit();
    }
    return initial;
}

} // namespace qm
