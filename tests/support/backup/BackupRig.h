#pragma once

#include "fakes/RecordingSleeper.h"
#include "state/AccountsRig.h"

#include "services/backup/BackupManager.h"
#include "services/store/AccountDataReassociation.h"
#include "state/backups/BackupService.h"
#include "state/data/DataExportService.h"

#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

namespace qm::test {

// A backup service over a real store with sealed bodies and a real
// application state (AccountsRig), its backups in "Backups" beside the
// store. The sync engine, the user's run, the free space and the quit are
// scripted: the sync reports busy for `busyPolls` more looks and the user's
// run for `manualRunPolls`, the volume has `freeSpace` bytes (the real volume
// while none), and each quit and restored store is counted. Waits return at
// once and are recorded.
class BackupRig
{
public:
    explicit BackupRig(std::optional<QString> databaseOverride = std::nullopt);
    // Ends what is still pending (PendingWork) while every part exists.
    ~BackupRig();

    // Stores `count` messages (sealed bodies) and `tasks` tasks.
    void addMail(int count, int tasks = 0);
    [[nodiscard]] QString storePath() const { return accounts.database.storePath(); }
    [[nodiscard]] QString backupsFolder() const { return manager.backupBaseDirectory(); }
    // Every file and folder under the backups folder, relative to it.
    [[nodiscard]] QStringList backupsTree() const;
    // The message and task rows in the live store.
    [[nodiscard]] std::pair<qint64, qint64> liveCounts();
    // Every row of every table of the store at `path`, as text in key
    // order: two stores with the same dump hold the same data.
    [[nodiscard]] static QStringList dump(const QString& path);
    // A copy of `backup`'s archive with "settings.json" edited by `edit`, or
    // without it when none is given, registered.
    [[nodiscard]] BackupMetadata withSettings(const BackupMetadata& backup,
                                              const std::function<QJsonObject(QJsonObject)>& edit = {});

    AccountsRig accounts;
    AccountDataReassociation reassociation;
    DataExportService exporter;
    BackupManager manager;
    RecordingSleeper sleeper;
    int busyPolls = 0;
    int syncLooks = 0;
    int manualRunPolls = 0;
    QList<bool> holds;
    int quits = 0;
    // The moment each restored store was taken.
    QList<QDateTime> restoredStores;
    // The pause before quitting ends as cancelled.
    bool cancelQuitPause = false;
    std::optional<qint64> freeSpace;
    std::unique_ptr<BackupService> service;

private:
    int m_mailCount = 0;
};

} // namespace qm::test
