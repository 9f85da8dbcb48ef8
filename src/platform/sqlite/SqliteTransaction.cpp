#include "platform/sqlite/SqliteTransaction.h"

#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteError.h"

#include <QThread>

#include <sqlite3.h>

namespace qm {

SqliteTransaction::SqliteTransaction(SqliteConnection& connection)
    : m_connection(connection)
{
    for (int attempt = 1;; ++attempt) {
        try {
            m_connection.execute(QStringLiteral("BEGIN IMMEDIATE"));
            m_active = true;
            return;
        } catch (const SqliteError& error) {
            if (error.primaryCode() != SQLITE_BUSY || attempt == maxBeginAttempts)
                throw;
        }
        // The busy handler has waited already; a short pause lets a writer
        // that keeps re-taking the lock finish its burst.
        QThread::msleep(50UL * unsigned(attempt));
    }
}

SqliteTransaction::~SqliteTransaction()
{
    if (!m_active)
        return;
    // A failed statement may have ended the transaction already; rolling
    // back then is harmless, and a destructor must not throw.
    try {
        if (m_connection.isInTransaction())
            m_connection.execute(QStringLiteral("ROLLBACK"));
    } catch (const SqliteError&) {
    }
}

void SqliteTransaction::commit()
{
    m_connection.execute(QStringLiteral("COMMIT"));
    m_active = false;
}

} // namespace qm
