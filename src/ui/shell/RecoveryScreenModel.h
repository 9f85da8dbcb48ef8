#pragma once

#include "models/DatabaseCorruption.h"
#include "services/store/DatabaseRecoveryService.h"
#include "ui/shell/BackupListModel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace qm {

class ProcessingState;

// The recovery screen, shown while the store cannot be loaded: the backups
// and the mail cache on offer, the three ways out, their progress, and the
// result or the failure. It never shows where the store is or why it failed.
class RecoveryScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Page page READ page NOTIFY changed)
    Q_PROPERTY(qm::BackupListModel* backups READ backups CONSTANT)
    Q_PROPERTY(int backupCount READ backupCount NOTIFY changed)
    Q_PROPERTY(bool hasSelectedBackup READ hasSelectedBackup NOTIFY changed)
    Q_PROPERTY(bool hasCachedEmails READ hasCachedEmails NOTIFY changed)
    Q_PROPERTY(QString cacheText READ cacheText NOTIFY changed)
    Q_PROPERTY(bool confirmStartFresh READ confirmStartFresh NOTIFY changed)
    Q_PROPERTY(QString recoveryError READ recoveryError NOTIFY changed)
    Q_PROPERTY(QString resultText READ resultText NOTIFY changed)

public:
    enum class Page { Options, Recovering, Succeeded };
    Q_ENUM(Page)

    // Resumes start-up once the store loads again.
    using Resume = std::function<QCoro::Task<void>()>;
    // Empties the per-account import progress; returns how many it held.
    using ClearImportProgress = std::function<qsizetype()>;

    struct Dependencies
    {
        ProcessingState& processing;
        DatabaseRecoveryService& recovery;
        ClearImportProgress clearImportProgress;
        Resume resume;
    };

    // Over the screens' application context.
    explicit RecoveryScreenModel(QObject* parent = nullptr);
    explicit RecoveryScreenModel(Dependencies dependencies, QObject* parent = nullptr);

    [[nodiscard]] Page page() const;
    [[nodiscard]] BackupListModel* backups() { return &m_backups; }
    [[nodiscard]] int backupCount() const { return m_backups.rowCount(); }
    [[nodiscard]] bool hasSelectedBackup() const { return m_backups.selected().has_value(); }
    [[nodiscard]] bool hasCachedEmails() const { return corruption().cacheEmailCount >= 1; }
    [[nodiscard]] QString cacheText() const;
    [[nodiscard]] bool confirmStartFresh() const { return m_confirmStartFresh; }
    [[nodiscard]] const QString& recoveryError() const { return m_recoveryError; }
    [[nodiscard]] QString resultText() const;

    // The record worked from: the state's, or an empty one when it has none.
    [[nodiscard]] DatabaseCorruption corruption() const;
    [[nodiscard]] static QString describe(const DatabaseRecoveryService::RecoveryResult& result);

    Q_INVOKABLE void selectBackup(const QString& filename);
    Q_INVOKABLE void restoreSelectedBackup();
    Q_INVOKABLE void rebuildFromCache();
    // Asks first: the second step is `confirmFreshStart`.
    Q_INVOKABLE void startFresh();
    Q_INVOKABLE void cancelFreshStart();
    Q_INVOKABLE void confirmFreshStart();
    // After a success: hands control back to start-up.
    Q_INVOKABLE void continueAfterRecovery();

Q_SIGNALS:
    void changed();

private:
    void reloadBackups();
    void perform(const DatabaseRecoveryService::RecoveryOption& option);
    QCoro::Task<void> run(DatabaseRecoveryService::RecoveryOption option);

    QPointer<ProcessingState> m_processing;
    DatabaseRecoveryService& m_recovery;
    ClearImportProgress m_clearImportProgress;
    Resume m_resume;
    BackupListModel m_backups;
    bool m_isRecovering = false;
    bool m_confirmStartFresh = false;
    QString m_recoveryError;
    std::optional<DatabaseRecoveryService::RecoveryResult> m_result;
};

} // namespace qm
