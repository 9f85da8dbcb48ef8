#include "models/BackupManifest.h"

#include "core/JsonCoding.h"

#include <QJsonDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

BackupMetadata entryOf(const QJsonValue& value, const JsonReader&)
{
    if (!value.isObject())
        throw JsonDecodeError(JsonDecodeError::Code::wrongType, u"backups"_s);
    return BackupMetadata::fromJson(value.toObject(), DateCoding::referenceSeconds);
}

} // namespace

void BackupManifest::removeBackup(const BackupMetadata& backup)
{
    backups.removeIf([&](const BackupMetadata& entry) { return entry.id == backup.id; });
    lastBackupDate = newestDate();
}

std::optional<QDateTime> BackupManifest::newestDate() const
{
    if (backups.isEmpty())
        return std::nullopt;
    const auto newest = std::max_element(backups.begin(), backups.end(),
                                         [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
    return newest->createdAt;
}

QByteArray BackupManifest::encode() const
{
    const QJsonObject object = JsonWriter(DateCoding::referenceSeconds)
                                   .set(u"backups", backups)
                                   .set(u"lastBackupDate", lastBackupDate)
                                   .set(u"version", version)
                                   .object();
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

BackupManifest BackupManifest::decode(const QByteArray& document)
{
    const JsonReader reader(JsonReader::parseObject(document), DateCoding::referenceSeconds);
    BackupManifest manifest;
    manifest.backups = reader.list<BackupMetadata>(u"backups", entryOf);
    manifest.lastBackupDate = reader.optionalDate(u"lastBackupDate");
    manifest.version = reader.string(u"version");
    return manifest;
}

} // namespace qm
