#pragma once

#include "core/Clock.h"
#include "models/BackupMetadata.h"
#include "ui/backups/BackupCalendarModel.h"
#include "ui/backups/BackupTabListModel.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimeZone>
#include <QVariantList>
// Complete: the dialogs' window reaches the invokables from QML.
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>


namespace qm {

class AccountsState;
class BackupManager;
class BackupScheduler;
class BackupService;
class FileDialogService;
class Preferences;

// The backups tab of the settings window: the manifest's backups as a list
// or a month calendar, the selected backup's facts, the automatic-backups
// switch that starts and stops the scheduler, the last and next backup and
// the space the backups take, and the four actions with their
// confirmations and outcomes: make a backup now, restore (the program
// starts again after a success), export a copy, delete. Every action takes
// the backup it works on as a value when it starts. Main thread.
class BackupSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::BackupTabListModel* backups READ backups CONSTANT)
    Q_PROPERTY(qm::BackupCalendarModel* calendar READ calendar CONSTANT)
    Q_PROPERTY(bool hasBackups READ hasBackups NOTIFY backupsChanged)
    Q_PROPERTY(ViewMode viewMode READ viewMode WRITE setViewMode NOTIFY viewModeChanged)
    Q_PROPERTY(bool automaticBackupsEnabled READ automaticBackupsEnabled WRITE setAutomaticBackupsEnabled NOTIFY
                   automaticBackupsEnabledChanged)
    Q_PROPERTY(QString lastBackupText READ lastBackupText NOTIFY statusChanged)
    Q_PROPERTY(QString nextBackupText READ nextBackupText NOTIFY statusChanged)
    Q_PROPERTY(QString storageText READ storageText NOTIFY statusChanged)
    Q_PROPERTY(bool isBackingUp READ isBackingUp NOTIFY busyChanged)
    Q_PROPERTY(bool isRestoring READ isRestoring NOTIFY busyChanged)
    Q_PROPERTY(QString restoringText READ restoringText CONSTANT)
    Q_PROPERTY(QString selectedBackupId READ selectedBackupId WRITE select NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList details READ details NOTIFY selectionChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY alertsChanged)
    Q_PROPERTY(QString successMessage READ successMessage NOTIFY alertsChanged)
    Q_PROPERTY(bool showingRestoreConfirmation READ showingRestoreConfirmation NOTIFY alertsChanged)
    Q_PROPERTY(QString restoreMessage READ restoreMessage NOTIFY alertsChanged)
    Q_PROPERTY(bool showingDeleteConfirmation READ showingDeleteConfirmation NOTIFY alertsChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY alertsChanged)

public:
    enum class ViewMode { List, Calendar };
    Q_ENUM(ViewMode)

    struct Dependencies
    {
        BackupManager& manager;
        BackupService& service;
        BackupScheduler& scheduler;
        Preferences& preferences;
        // Which accounts keep their sign-in through a restore.
        AccountsState& accounts;
        FileDialogService& fileDialogs;
        Clock clock;
        // Whose day and time the dates show.
        QTimeZone zone = QTimeZone::systemTimeZone();
    };

    // Over the screens' application context.
    explicit BackupSettingsModel(QObject* parent = nullptr);
    explicit BackupSettingsModel(Dependencies dependencies, QObject* parent = nullptr);
    ~BackupSettingsModel() override;

    [[nodiscard]] BackupTabListModel* backups() const { return m_backups; }
    [[nodiscard]] BackupCalendarModel* calendar() const { return m_calendar; }
    [[nodiscard]] bool hasBackups() const;
    [[nodiscard]] ViewMode viewMode() const { return m_viewMode; }
    // The calendar shows the month of today each time it is chosen; the
    // selection stays.
    void setViewMode(ViewMode mode);
    [[nodiscard]] bool automaticBackupsEnabled() const;
    void setAutomaticBackupsEnabled(bool enabled);

    // The manifest's newest backup, of any type.
    [[nodiscard]] QString lastBackupText() const;
    // Empty while the scheduler is stopped.
    [[nodiscard]] QString nextBackupText() const;
    [[nodiscard]] QString storageText() const;
    [[nodiscard]] qint64 totalStorageUsed() const { return m_totalStorageUsed; }
    [[nodiscard]] bool isBackingUp() const { return m_isBackingUp; }
    [[nodiscard]] bool isRestoring() const { return m_isRestoring; }
    [[nodiscard]] static QString restoringText();

    [[nodiscard]] QString selectedBackupId() const;
    [[nodiscard]] bool hasSelection() const { return m_selected.has_value(); }
    [[nodiscard]] const std::optional<BackupMetadata>& selectedBackup() const { return m_selected; }
    // The panel's lines: {label, value} for Created, Size, Emails, Tasks,
    // Type; the values are empty without a selection.
    [[nodiscard]] QVariantList details() const;
    // Selects the listed backup with this id; any other id clears the selection.
    void select(const QString& backupId);

    [[nodiscard]] const QString& errorMessage() const { return m_errorMessage; }
    [[nodiscard]] const QString& successMessage() const { return m_successMessage; }
    [[nodiscard]] bool showingRestoreConfirmation() const { return m_showingRestoreConfirmation; }
    [[nodiscard]] QString restoreMessage() const;
    [[nodiscard]] bool showingDeleteConfirmation() const { return m_showingDeleteConfirmation; }
    [[nodiscard]] QString deleteMessage() const;

    // Each time the tab comes on screen: the list and the storage figure
    // again, and the scheduler while automatic backups are on.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void performManualBackup();
    // Selects the backup and asks for confirmation.
    Q_INVOKABLE void requestRestore(const QString& backupId);
    Q_INVOKABLE void confirmRestore();
    // Also clears the selection.
    Q_INVOKABLE void cancelRestore();
    Q_INVOKABLE void requestDelete(const QString& backupId);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    // The save dialog over `over`, offering the archive's own file name in
    // the user's documents folder; the backup is exported to the file chosen.
    Q_INVOKABLE void chooseExportDestination(const QString& backupId, QWindow* over);
    // Copies the backup's archive to `destination`, replacing a file there
    // (the dialog asked); reports only a failure.
    void exportBackup(const BackupMetadata& backup, const QString& destination);
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void dismissSuccess();

Q_SIGNALS:
    void backupsChanged();
    void viewModeChanged();
    void automaticBackupsEnabledChanged();
    void statusChanged();
    void busyChanged();
    void selectionChanged();
    void alertsChanged();
    // An export has ended, copied or not.
    void exportFinished();

private:
    void reload();
    void followAutomaticBackupsSetting();
    void setSelected(const std::optional<BackupMetadata>& backup);
    void setErrorMessage(const QString& message);
    void setBackingUp(bool busy);
    void setRestoring(bool busy);
    void performDelete(const BackupMetadata& backup);
    [[nodiscard]] std::optional<QStringList> accountsToSignIn(const BackupMetadata& backup) const;
    [[nodiscard]] QCoro::Task<void> runManualBackup();
    [[nodiscard]] QCoro::Task<void> runRestore(BackupMetadata backup);
    [[nodiscard]] QCoro::Task<void> runExport(BackupMetadata backup, QString destination);
    [[nodiscard]] QString dateTime(const QDateTime& at) const;

    BackupManager& m_manager;
    BackupService& m_service;
    QPointer<BackupScheduler> m_scheduler;
    QPointer<Preferences> m_preferences;
    AccountsState& m_accounts;
    FileDialogService& m_fileDialogs;
    Clock m_clock;
    QTimeZone m_zone;
    BackupTabListModel* m_backups;
    BackupCalendarModel* m_calendar;
    ViewMode m_viewMode = ViewMode::List;
    std::optional<QDateTime> m_lastBackupDate;
    qint64 m_totalStorageUsed = 0;
    bool m_isBackingUp = false;
    bool m_isRestoring = false;
    std::optional<BackupMetadata> m_selected;
    // The restore question's accounts that must sign in again; none when
    // the backup's settings could not be read.
    std::optional<QStringList> m_restoreSignIns;
    std::optional<BackupMetadata> m_backupToDelete;
    bool m_showingRestoreConfirmation = false;
    bool m_showingDeleteConfirmation = false;
    QString m_errorMessage;
    QString m_successMessage;
};

} // namespace qm
