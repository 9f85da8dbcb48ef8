#pragma once

#include <QList>

#include <functional>

namespace qm {

class SqliteConnection;

// The schema history of one database, kept in `PRAGMA user_version`: step i
// brings a file from version i to version i + 1. Each step runs in its own
// transaction together with the version bump, so a file is always at exactly
// one version.
class SqliteMigrationLadder
{
public:
    using Step = std::function<void(SqliteConnection&)>;

    explicit SqliteMigrationLadder(QList<Step> steps);

    [[nodiscard]] int targetVersion() const { return int(m_steps.size()); }

    // Applies the steps the file lacks. A file at a version this program does
    // not know (written by a newer one) is refused with an SqliteError and left
    // as it is. Returns the version the file had before.
    int apply(SqliteConnection& connection) const;

private:
    QList<Step> m_steps;
};

} // namespace qm
