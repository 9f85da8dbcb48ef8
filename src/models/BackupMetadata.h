#pragma once

#include "core/DateCoding.h"
#include "core/EnumTable.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace qm {

// The kind of a backup; also the name of the folder that holds its archive.
enum class BackupType { daily, weekly, monthly, manual, emergency };

template <>
struct EnumTraits<BackupType>
{
    static constexpr std::array entries{
        EnumEntry<BackupType>{BackupType::daily, u"daily"},
        EnumEntry<BackupType>{BackupType::weekly, u"weekly"},
        EnumEntry<BackupType>{BackupType::monthly, u"monthly"},
        EnumEntry<BackupType>{BackupType::manual, u"manual"},
        EnumEntry<BackupType>{BackupType::emergency, u"emergency"},
    };
};

// The record of one backup archive, as the manifest lists it and as the
// archive carries it in "metadata.json". Fields in their written order.
struct BackupMetadata
{
    QUuid id;
    // Date, eight hexadecimal digits and ".qmbackup".
    QString filename;
    BackupType type = BackupType::manual;
    QDateTime createdAt;
    // Short version of the program that made the backup.
    QString appVersion;
    // Messages and tasks in the store when the backup was made.
    qint64 emailCount = 0;
    qint64 taskCount = 0;
    qint64 accountCount = 0;
    qint64 categoriesCount = 0;
    // Size of the archive in bytes.
    qint64 fileSize = 0;
    // SHA-256 of the archive, 64 lower-case hexadecimal digits.
    QString sha256Hash;
    bool encryptionEnabled = true;
    bool masterKeyRequired = false;

    // All thirteen members; dates as `dates` says ("manifest.json" counts
    // seconds, "metadata.json" writes ISO-8601 to the second).
    [[nodiscard]] QJsonObject toJson(DateCoding dates) const;
    // Every member is required. Throws JsonDecodeError.
    [[nodiscard]] static BackupMetadata fromJson(const QJsonObject& object, DateCoding dates);

    // "metadata.json": pretty-printed, sorted keys, ISO-8601 dates.
    [[nodiscard]] QByteArray metadataDocument() const;
    [[nodiscard]] static BackupMetadata fromMetadataDocument(const QByteArray& document);

    friend bool operator==(const BackupMetadata&, const BackupMetadata&) = default;
};

[[nodiscard]] size_t qHash(const BackupMetadata& backup, size_t seed = 0);

} // namespace qm
