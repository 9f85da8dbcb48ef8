/*
 * Keeps the list of backups in the manifest in step with the archives in the type folders. Changes
 * load the manifest, edit the copy in memory and save it whole, so they must run one after another
 * or the later save would drop the earlier change. An archive is found from its record's type and
 * file name alone. Loading can write as well: a manifest that does not decode is moved aside and
 * rebuilt from the metadata inside the archives. Deletions remove the archive before the saved
 * list changes.
 */
#include "services/backup/BackupManager.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/JsonDecodeError.h"
#include "platform/AppPaths.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Upper limit for the metadata entry read during a rebuild. An archive whose entry is larger is
// refused by readEntry and skipped, not loaded into memory.
constexpr qint64 maxMetadataBytes = 1024 * 1024;

// The types that retention may delete. A type not named here counts as permanent.
bool isAutomatic(BackupType type)
{
    return type == BackupType::daily || type == BackupType::weekly || type == BackupType::monthly;
}

// Sorts its own copy, so the caller's list keeps its order. Backups with equal dates stay in
// manifest order, which decides the one kept when they straddle a retention limit.
QList<BackupMetadata> newestFirst(QList<BackupMetadata> backups)
{
    std::stable_sort(backups.begin(), backups.end(),
                     [](const BackupMetadata& a, const BackupMetadata& b) { return a.createdAt > b.createdAt; });
    return backups;
}

} // namespace

QString BackupManager::defaultBaseDirectory()
{
    return AppPaths::dataFolder() + u"/Backups"_s;
}

BackupManager::BackupManager(QString backupBaseDirectory, Clock clock)
    : m_base(std::move(backupBaseDirectory))
    , m_clock(std::move(clock))
{
}

QString BackupManager::manifestPath() const
{
    return m_base + u'/' + manifestFileName.toString();
}

QString BackupManager::filePath(const BackupMetadata& backup) const
{
    return m_base + u'/' + enumToString(backup.type) + u'/' + backup.filename;
}

BackupManifest BackupManager::loadManifest() const
{
    const QString path = manifestPath();
    if (!QFileInfo::exists(path))
        return {};
    const QByteArray document = BackupFiles::readWhole(path);
    // Checked before decoding so that an empty file does not enter recovery: nothing is renamed
    // and no archive is read.
    if (document.isEmpty()) {
        AppLogger::general().error(u"Backup manifest file exists but is empty, returning default manifest"_s);
        return {};
    }
    // Only a decoding failure starts the recovery. A file that cannot be opened throws from
    // readWhole above, outside this block, and is left in place.
    try {
        return BackupManifest::decode(document);
    } catch (const JsonDecodeError& error) {
        return recoverDamagedManifest(error.message());
    }
}

BackupManifest BackupManager::recoverDamagedManifest(const QString& reason) const
{
    // The damaged file may be all that lists some backups: keep it for a
    // person to read, and write the rebuilt list beside it.
    const QString stamp = m_clock.now().toUTC().toString(u"yyyyMMdd-HHmmss"_s);
    QString aside = manifestPath() + u".damaged-"_s + stamp;
    // The stamp is only exact to the second, so a name already taken gets -2, then -3 and so on,
    // and an earlier damaged file is not replaced.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = manifestPath() + u".damaged-"_s + stamp + u'-' + QString::number(n);
    // Must come before saveManifest, which would replace the damaged file. If the rename throws,
    // the file is still where it was.
    BackupFiles::rename(manifestPath(), aside);
    AppLogger::general().error(u"Backup manifest could not be read (%1); kept at %2 and rebuilt from the archives"_s,
                               pub(reason), pub(aside));
    BackupManifest rebuilt = rebuildFromArchives();
    saveManifest(rebuilt);
    return rebuilt;
}

// Reads the metadata entry of the archives in the folder of each backup type and makes a record
// for those that can be read. A missing folder yields no names and so adds nothing.
BackupManifest BackupManager::rebuildFromArchives() const
{
    BackupManifest manifest;
    for (const auto& entry : EnumTraits<BackupType>::entries) {
        const QDir folder(m_base + u'/' + entry.text.toString());
        const QStringList files = folder.entryList({u"*.qmbackup"_s}, QDir::Files, QDir::Name);
        for (const QString& name : files) {
            const QString path = folder.filePath(name);
            // The block covers a single archive, so one that cannot be read is logged and left out
            // while the rest are still listed.
            try {
                BackupMetadata backup = BackupMetadata::fromMetadataDocument(
                    BackupArchive::readEntry(path, u"metadata.json"_s, maxMetadataBytes));
                // The record inside describes the archive before it was
                // added; the file itself is what a restore checks against.
                backup.filename = name;
                // The folder decides the type, whatever the metadata says, because filePath builds
                // the path from type and name and has to lead back to this file.
                backup.type = entry.value;
                backup.fileSize = BackupFiles::sizeOf(path);
                backup.sha256Hash = BackupFiles::sha256OfFile(path);
                manifest.backups.append(backup);
            } catch (const std::exception& error) {
                AppLogger::general().error(u"Skipping unreadable backup archive %1: %2"_s, pub(path),
                                           pub(errorDescription(error)));
            }
        }
    }
    // Oldest first, the order that results when addBackup appends backups as they are made.
    std::stable_sort(manifest.backups.begin(), manifest.backups.end(),
                     [](const BackupMetadata& a, const BackupMetadata& b) { return a.createdAt < b.createdAt; });
    manifest.lastBackupDate = manifest.newestDate();
    return manifest;
}

void BackupManager::saveManifest(const BackupManifest& manifest) const
{
    // The folder has to exist first, because the replacement creates its temporary file in it.
    BackupFiles::makePrivateFolder(m_base);
    BackupFiles::replacePrivateFile(manifestPath(), manifest.encode());
}

void BackupManager::addBackup(const BackupMetadata& backup) const
{
    BackupManifest manifest = loadManifest();
    // The archive is already in its folder: a manifest rebuilt from the
    // archives while loading lists it already, as does one registered twice.
    // One archive is one entry, the record given here.
    manifest.backups.removeIf([&backup, this](const BackupMetadata& listed) {
        return listed.id == backup.id || filePath(listed) == filePath(backup);
    });
    manifest.backups.append(backup);
    manifest.lastBackupDate = backup.createdAt;
    saveManifest(manifest);
}

void BackupManager::removeBackup(const BackupMetadata& backup) const
{
    const QString path = filePath(backup);
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw Error(u"FileSystem"_s, 1, u"Could not delete %1"_s.arg(path));
    // Loaded only after the deletion: should loading have to rebuild the list, the deleted archive
    // is no longer found and cannot return to it.
    BackupManifest manifest = loadManifest();
    manifest.removeBackup(backup);
    saveManifest(manifest);
}

// Removes the archive only; the caller updates the manifest. A missing file is logged and
// accepted, so retention can run again after an earlier run deleted archives but stopped before
// saving.
void BackupManager::deleteBackupFile(const BackupMetadata& backup) const
{
    const QString path = filePath(backup);
    if (!QFileInfo::exists(path)) {
        AppLogger::general().error(u"Backup file not found (already deleted?): %1"_s, backup.filename);
        return;
    }
    if (!QFile::remove(path))
        throw Error(u"FileSystem"_s, 1, u"Could not delete %1"_s.arg(path));
    AppLogger::general().info(u"Deleted backup: %1 (%2)"_s, backup.filename, enumToString(backup.type));
}

// Splits the manifest into permanent and automatic backups, trims the automatic ones type by type
// and saves once at the end. If a deletion throws, the saved manifest still lists everything,
// including archives already deleted; the next run passes over those.
void BackupManager::applyRetentionPolicy() const
{
    BackupManifest manifest = loadManifest();
    QList<BackupMetadata> permanent;
    for (const BackupMetadata& backup : std::as_const(manifest.backups)) {
        if (!isAutomatic(backup.type))
            permanent.append(backup);
    }
    const auto ofType = [&manifest](BackupType type) {
        QList<BackupMetadata> backups;
        for (const BackupMetadata& backup : std::as_const(manifest.backups)) {
            if (backup.type == type)
                backups.append(backup);
        }
        return backups;
    };
    qsizetype deleted = 0;
    QList<BackupMetadata> kept;
    QList<qsizetype> keptCounts;
    // These must be the same types as in isAutomatic: one named there but not here would be
    // neither kept nor permanent and would vanish from the list. Their order also fixes the
    // positions read from keptCounts below.
    for (const auto& [type, limit] :
         {std::pair{BackupType::daily, keptDaily}, std::pair{BackupType::weekly, keptWeekly},
          std::pair{BackupType::monthly, keptMonthly}}) {
        const QList<BackupMetadata> sorted = newestFirst(ofType(type));
        // Indexes from `limit` on are the oldest. With 7 daily backups and a limit of 5, those at
        // 5 and 6 are deleted and 0 to 4 stay. A type at or under its limit skips the loop.
        for (qsizetype i = limit; i < sorted.size(); ++i) {
            deleteBackupFile(sorted.at(i));
            ++deleted;
        }
        const QList<BackupMetadata> survivors = sorted.mid(0, limit);
        kept.append(survivors);
        keptCounts.append(survivors.size());
    }
    // Only the list is replaced; the last backup date stays as loaded.
    manifest.backups = kept + permanent;
    saveManifest(manifest);
    // The limits 5, 3 and 12 are written out in this text, so they have to change together with
    // the kept constants.
    AppLogger::general().info(
        u"Retention policy applied:\nDaily: %1/5\nWeekly: %2/3\nMonthly: %3/12\nManual/Emergency: %4\n"
        u"Deleted: %5 backup(s)"_s,
        keptCounts.at(0), keptCounts.at(1), keptCounts.at(2), permanent.size(), deleted);
}

} // namespace qm
