#include "services/store/AccountDataReassociation.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "platform/sqlite/SqliteTransaction.h"
#include "services/store/DatabaseService.h"
#include "services/store/EmailReassociation.h"
#include "services/store/PersistentContainer.h"
#include "services/store/TaskDatabaseService.h"

namespace qm {

using namespace Qt::StringLiterals;

AccountDataReassociation::AccountDataReassociation(DatabaseService& database, Clock clock)
    : m_database(database)
    , m_clock(clock)
{
}

AccountDataReassociation::Counts AccountDataReassociation::reassociate(const QUuid& from, const QUuid& to)
{
    SqliteConnection& db = m_database.persistentContainer().connection();
    const QDateTime now = m_clock.now();
    SqliteTransaction transaction(db);
    qint64 removed = 0;
    Counts counts;
    counts.emails = EmailReassociation(db, now).moveAll(from, to, &removed);
    counts.tasks = TaskDatabaseService::moveTasks(db, from, to, now);
    transaction.commit();

    const Logger& log = AppLogger::general();
    if (counts.emails > 0)
        log.info(u"Reassociated %1 emails from %2 to %3"_s, counts.emails, json::uuidText(from), json::uuidText(to));
    if (counts.tasks > 0)
        log.info(u"Reassociated %1 tasks from %2 to %3"_s, counts.tasks, json::uuidText(from), json::uuidText(to));
    return counts;
}

} // namespace qm
