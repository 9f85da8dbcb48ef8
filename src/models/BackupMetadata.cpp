#include "models/BackupMetadata.h"

#include "core/JsonCoding.h"
#include "models/RecordHash.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace qm {

QJsonObject BackupMetadata::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"id", id)
        .set(u"filename", filename)
        .set(u"type", type)
        .set(u"createdAt", createdAt)
        .set(u"appVersion", appVersion)
        .set(u"emailCount", emailCount)
        .set(u"taskCount", taskCount)
        .set(u"accountCount", accountCount)
        .set(u"categoriesCount", categoriesCount)
        .set(u"fileSize", fileSize)
        .set(u"sha256Hash", sha256Hash)
        .set(u"encryptionEnabled", encryptionEnabled)
        .set(u"masterKeyRequired", masterKeyRequired)
        .object();
}

BackupMetadata BackupMetadata::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader reader(object, dates);
    BackupMetadata backup;
    backup.id = reader.uuid(u"id");
    backup.filename = reader.string(u"filename");
    backup.type = reader.enumeration<BackupType>(u"type");
    backup.createdAt = reader.date(u"createdAt");
    backup.appVersion = reader.string(u"appVersion");
    backup.emailCount = reader.integer(u"emailCount");
    backup.taskCount = reader.integer(u"taskCount");
    backup.accountCount = reader.integer(u"accountCount");
    backup.categoriesCount = reader.integer(u"categoriesCount");
    backup.fileSize = reader.integer(u"fileSize");
    backup.sha256Hash = reader.string(u"sha256Hash");
    backup.encryptionEnabled = reader.boolean(u"encryptionEnabled");
    backup.masterKeyRequired = reader.boolean(u"masterKeyRequired");
    return backup;
}

QByteArray BackupMetadata::metadataDocument() const
{
    return QJsonDocument(toJson(DateCoding::iso8601Seconds)).toJson(QJsonDocument::Indented);
}

BackupMetadata BackupMetadata::fromMetadataDocument(const QByteArray& document)
{
    return fromJson(JsonReader::parseObject(document), DateCoding::iso8601Seconds);
}

size_t qHash(const BackupMetadata& b, size_t seed)
{
    return hashFields(seed, b.id, b.filename, b.type, b.createdAt, b.appVersion, b.emailCount, b.taskCount,
                      b.accountCount, b.categoriesCount, b.fileSize, b.sha256Hash, b.encryptionEnabled,
                      b.masterKeyRequired);
}

} // namespace qm
