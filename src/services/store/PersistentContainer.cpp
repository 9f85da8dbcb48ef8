#include "services/store/PersistentContainer.h"

#include "platform/sqlite/SqliteError.h"
#include "platform/sqlite/SqliteMigrationLadder.h"
#include "services/store/StoreFile.h"
#include "services/store/StoreLifecycleError.h"
#include "services/store/StoreSchema.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace qm {

PersistentContainer::PersistentContainer(QString storePath, SqliteErrorObserver observer)
    : m_storePath(std::move(storePath))
{
    try {
        m_connection = load(m_storePath);
        m_connection->setErrorObserver(std::move(observer));
    } catch (const Error& error) {
        m_loadError = error;
    }
}

SqliteConnection& PersistentContainer::connection()
{
    if (!isLoaded())
        throw StoreLifecycleError::storeNotOpen(m_loadError->message());
    return *m_connection;
}

void PersistentContainer::markDamaged(Error damage)
{
    m_loadError = std::move(damage);
    m_damaged = true;
}

SqliteConnection PersistentContainer::openReadConnection(const QString& storePath)
{
    return SqliteConnection::open(storePath, SqliteConnection::OpenMode::readOnly);
}

SqliteConnection PersistentContainer::openWorkerConnection(const QString& storePath)
{
    SqliteConnection connection = SqliteConnection::open(storePath, SqliteConnection::OpenMode::readWrite);
    connection.execute(u"PRAGMA synchronous = NORMAL"_s);
    return connection;
}

SqliteConnection PersistentContainer::openInspectionConnection(const QString& path)
{
    const bool hasLog = QFileInfo::exists(StoreFile::companionPaths(path).constFirst());
    return SqliteConnection::open(path, hasLog ? SqliteConnection::OpenMode::readOnly
                                               : SqliteConnection::OpenMode::readOnlyImmutable);
}

SqliteConnection PersistentContainer::load(const QString& storePath)
{
    const QFileInfo file(storePath);
    if (file.exists())
        checkExistingFile(storePath);
    else
        QDir().mkpath(file.absolutePath()); // a failure shows as a failed open below

    SqliteConnection connection = SqliteConnection::open(storePath, SqliteConnection::OpenMode::readWriteCreate);
    connection.enableWriteAheadLog();
    // In write-ahead-log mode NORMAL keeps the file consistent across a crash;
    // only the last commits before a power loss may be lost.
    connection.execute(u"PRAGMA synchronous = NORMAL"_s);
    StoreSchema::ladder().apply(connection);
    return connection;
}

// Everything here reads through a read-only connection, so a file that turns
// out not to be our store is left exactly as it was found.
void PersistentContainer::checkExistingFile(const QString& storePath)
{
    if (QFileInfo(storePath).size() == 0)
        return; // SQLite's own empty database: a new store
    if (!StoreFile::hasSqliteHeader(storePath))
        throw SqliteError(SQLITE_NOTADB, u"The file is not a database"_s);

    SqliteConnection probe = openInspectionConnection(storePath);
    const int version = probe.userVersion();
    if (version > StoreSchema::currentVersion() || version < 0) {
        throw SqliteError(SQLITE_CANTOPEN, u"The store was written by a newer version of Quillmarsh "
                                           u"(schema %1; this version reads up to %2)"_s.arg(version)
                                               .arg(StoreSchema::currentVersion()));
    }
    SqliteStatement objects = probe.prepare(u"SELECT count(*) FROM sqlite_schema"_s);
    objects.step();
    if (version == 0 && objects.integer(0) > 0)
        throw SqliteError(SQLITE_NOTADB, u"The file is a database of another program"_s);
    if (version > 0 && !StoreSchema::readMetadata(probe).contains(StoreSchema::storeTypeKey.toString()))
        throw SqliteError(SQLITE_NOTADB, u"The file lacks the store's metadata"_s);
}

} // namespace qm
