/*
 * Lists the backups named in the manifest without changing anything on disk. loadManifest runs
 * readFile on a worker, which answers a missing or empty file with an empty list and gives other
 * content to decode. There entryOf turns the array's elements into records. A damaged manifest
 * ends in an exception, not in a repair.
 */
#include "services/backup/BackupManifestFile.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/Error.h"
#include "core/JsonCoding.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr QStringView errorDomain = u"BackupManifest";

// Fills six fields only. Others, such as sha256Hash, stay as a new record has them, so these
// records cannot serve to check an archive.
BackupMetadata entryOf(const QJsonValue& value, const JsonReader&)
{
    // Without this test toObject() would turn another kind of value into an empty object and hide
    // the real mistake.
    if (!value.isObject())
        throw JsonDecodeError(JsonDecodeError::Code::wrongType, u"backups"_s);
    const JsonReader entry(value.toObject());
    BackupMetadata backup;
    backup.filename = entry.string(u"filename");
    backup.type = entry.enumeration<BackupType>(u"type");
    backup.createdAt = entry.date(u"createdAt");
    backup.emailCount = entry.integer(u"emailCount");
    backup.taskCount = entry.integer(u"taskCount");
    backup.fileSize = entry.integer(u"fileSize");
    return backup;
}

QList<BackupMetadata> readFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw Error(errorDomain.toString(), 1, u"Could not read the backup manifest: %1"_s.arg(file.errorString()));
    const QByteArray document = file.readAll();
    if (document.isEmpty()) {
        AppLogger::general().error(u"Backup manifest file exists but is empty, returning default manifest"_s);
        return {};
    }
    return BackupManifestFile::decode(document);
}

} // namespace

BackupManifestFile::BackupManifestFile(QString path)
    : m_path(std::move(path))
{
}

QString BackupManifestFile::pathIn(const QString& dataFolder)
{
    return dataFolder + u"/Backups/"_s + fileName.toString();
}

QList<BackupMetadata> BackupManifestFile::decode(const QByteArray& document)
{
    const JsonReader manifest(JsonReader::parseObject(document));
    (void)manifest.string(u"version");
    return manifest.list<BackupMetadata>(u"backups", entryOf);
}

QCoro::Task<QList<BackupMetadata>> BackupManifestFile::loadManifest()
{
    // Captures a copy of the path, not `this`, so the job does not depend on the object's
    // lifetime.
    return runInBackground([path = m_path] { return readFile(path); });
}

QCoro::Task<void> BackupManifestFile::restoreBackup(BackupMetadata, bool, bool)
{
    throw Error(errorDomain.toString(), 2, u"Backups cannot be restored here."_s);
    // Never reached, but it makes this a coroutine, so the exception is delivered through the task
    // when it is awaited.
    co_return;
}

} // namespace qm
