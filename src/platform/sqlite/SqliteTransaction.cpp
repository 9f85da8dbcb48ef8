#include "platform/sqlite/SqliteTransaction.h"

#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteError.h"

#include <QThread>

#include <sqlite3.h>

namespace qm {

namespace {

const QString savepoint = QStringLiteral("SAVEPOINT nested");
const QString releaseSavepoint = QStringLiteral("RELEASE nested");
const QString undoSavepoint = QStringLiteral("ROLLBACK TO nested; RELEASE nested");

} // namespace

SqliteTransaction::SqliteTransaction(SqliteConnection& connection)
    : m_connection(connection)
    , m_nested(connection.isInTransaction())
{
    if (m_nested) {
        m_connection.execute(savepoint);
        m_active = true;
        return;
    }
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
            m_connection.execute(m_nested ? undoSavepoint : QStringLiteral("ROLLBACK"));
    } catch (const SqliteError&) {
    }
}

void SqliteTransaction::commit()
{
    m_connection.execute(m_nested ? releaseSavepoint : QStringLiteral("COMMIT"));
    m_active = false;
}

} // namespace qm
