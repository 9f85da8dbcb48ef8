#pragma once

#include "core/Error.h"
#include "services/backup/BackupRestoring.h"

#include <QList>
#include <QString>

#include <optional>

namespace qm {
class DatabaseService;
}

namespace qm::test {

// A backup service for store recovery under test: a restore closes the store
// and puts a prepared store file in place of the store's files, or fails with
// a set error before touching anything. The backups it lists are those of a
// manifest file, read as the program reads one; none without a file.
class FakeBackupRestorer : public BackupRestoring
{
public:
    struct Call
    {
        QString filename;
        bool createCheckpoint = false;
        bool restartApp = false;
    };

    explicit FakeBackupRestorer(DatabaseService& database)
        : m_database(database)
    {
    }

    // The closed store file a restore copies into place.
    void setArchivedStore(const QString& path) { m_archivedStore = path; }
    void failWith(Error error) { m_failure = std::move(error); }
    void setManifestFile(const QString& path) { m_manifestPath = path; }

    [[nodiscard]] const QList<Call>& calls() const { return m_calls; }

    [[nodiscard]] QCoro::Task<QList<BackupMetadata>> loadManifest() override;
    [[nodiscard]] QCoro::Task<void> restoreBackup(BackupMetadata backup, bool createCheckpoint,
                                                  bool restartApp) override;
    // The backup folder of these tests holds no working folders.
    [[nodiscard]] QCoro::Task<void> removeLeftoverWorkingFolders() override { co_return; }

private:
    DatabaseService& m_database;
    QString m_archivedStore;
    QString m_manifestPath;
    std::optional<Error> m_failure;
    QList<Call> m_calls;
};

} // namespace qm::test
