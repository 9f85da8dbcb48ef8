#include "services/store/StoreIntegrity.h"

#include "platform/sqlite/SqliteConnection.h"

#include <QStringList>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace qm::StoreIntegrity {

namespace {

// Enough of SQLite's findings to tell what is damaged, not a page of them.
constexpr int reportedProblems = 10;

} // namespace

std::optional<SqliteError> quickCheck(SqliteConnection& connection)
{
    SqliteStatement check = connection.prepare(u"PRAGMA quick_check(%1)"_s.arg(reportedProblems));
    QStringList problems;
    while (check.step()) {
        const QString line = check.text(0);
        if (line != u"ok")
            problems.append(line);
    }
    if (problems.isEmpty())
        return std::nullopt;
    return SqliteError(SQLITE_CORRUPT, u"The store failed its integrity check: %1"_s.arg(problems.join(u"; "_s)));
}

} // namespace qm::StoreIntegrity
