#pragma once

#include "core/EnumTable.h"

#include <QDateTime>
#include <QString>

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

// One backup as the manifest lists it: what store recovery offers and shows.
struct BackupMetadata
{
    // The archive's file name; identifies the backup on the recovery screen.
    QString filename;
    BackupType type = BackupType::manual;
    QDateTime createdAt;
    // Messages and tasks in the store when the backup was made.
    qint64 emailCount = 0;
    qint64 taskCount = 0;
    // Size of the archive in bytes.
    qint64 fileSize = 0;

    friend bool operator==(const BackupMetadata&, const BackupMetadata&) = default;
};

[[nodiscard]] size_t qHash(const BackupMetadata& backup, size_t seed = 0);

} // namespace qm
