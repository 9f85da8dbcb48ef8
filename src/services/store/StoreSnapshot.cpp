#include "services/store/StoreSnapshot.h"

#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteError.h"
#include "services/store/PersistentContainer.h"
#include "services/store/StoreIntegrity.h"
#include "services/store/StoreSchema.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qm::StoreSnapshot {

namespace {

qint64 rows(SqliteConnection& connection, QStringView table)
{
    SqliteStatement statement = connection.prepare(u"SELECT count(*) FROM "_s + table.toString());
    statement.step();
    return statement.integer(0);
}

Counts countOn(SqliteConnection& connection)
{
    return {rows(connection, StoreSchema::emailEntity), rows(connection, StoreSchema::taskEntity)};
}

void createPrivateEmptyFile(const QString& path)
{
    // SQLite keeps the mode of a file that exists, and gives its journal the
    // same: the copy is private from its first page.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(u"FileSystem"_s, errno,
                    u"Could not create %1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
}

} // namespace

Counts write(const QString& storePath, const QString& targetPath, const SqliteErrorObserver& observer)
{
    SqliteConnection source = PersistentContainer::openReadConnection(storePath);
    source.setErrorObserver(observer);
    createPrivateEmptyFile(targetPath);
    SqliteConnection target = SqliteConnection::open(targetPath, SqliteConnection::OpenMode::readWrite);
    target.setErrorObserver(observer);
    sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
    if (!backup)
        throw SqliteError::fromConnection(target.handle(), sqlite3_errcode(target.handle()));
    // One step over every page: the source's read transaction spans the
    // whole copy, so the copy is one moment of the store.
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    for (const int rc : {stepped == SQLITE_DONE ? SQLITE_OK : stepped, finished}) {
        if (rc == SQLITE_OK)
            continue;
        const SqliteError error = SqliteError::fromConnection(target.handle(), rc);
        if (observer)
            observer(error);
        throw error;
    }
    // A single file, whatever mode the source ran in.
    target.execute(u"PRAGMA journal_mode=DELETE"_s);
    // The pages are copied as they lie, so a damaged store gives a damaged
    // copy, and a backup no one could restore from.
    if (const std::optional<SqliteError> damage = StoreIntegrity::quickCheck(target)) {
        if (observer)
            observer(*damage);
        throw *damage;
    }
    return countOn(target);
}

Counts count(const QString& path, const SqliteErrorObserver& observer)
{
    SqliteConnection connection = PersistentContainer::openReadConnection(path);
    connection.setErrorObserver(observer);
    return countOn(connection);
}

} // namespace qm::StoreSnapshot
