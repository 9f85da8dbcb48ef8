/*
 * Drives the backups tab: it keeps the selection, the busy flags, the alert texts and the storage
 * figures, and hands the same backups to the list and calendar models. reload reads the manifest
 * when the tab is shown and again after a backup was made or deleted. Backup, restore and export
 * each start a coroutine that awaits the work and then reports the outcome. The object may be
 * destroyed during that wait, so each coroutine checks a QPointer before it touches a member
 * again. Restore and delete first hold a pending choice, which the user confirms or cancels.
 */
#include "ui/backups/BackupSettingsModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/CountText.h"
#include "core/Error.h"
#include "platform/FileDialogService.h"
#include "services/backup/BackupManager.h"
#include "services/data/ExportData.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/backups/BackupScheduler.h"
#include "state/backups/BackupService.h"
#include "state/data/ImportedAccounts.h"
#include "state/settings/Preferences.h"
#include "ui/backups/BackupCalendarModel.h"
#include "ui/backups/BackupExport.h"
#include "ui/backups/BackupTabListModel.h"
#include "ui/backups/BackupTexts.h"
#include "ui/common/BackupTypeStyle.h"
#include "ui/state/UiContext.h"

#include <QFileInfo>
#include <QVariantMap>

#include <numeric>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QVariantMap detailRow(const QString& label, const QString& value)
{
    return {{u"label"_s, label}, {u"value"_s, value}};
}

} // namespace

// Gathers the dependencies from the running application and passes them to the other constructor,
// which does the work. Preferences and accounts are dereferenced here, so the application state
// must already hold both.
BackupSettingsModel::BackupSettingsModel(QObject* parent)
    : BackupSettingsModel(
        [] {
    const AppContext& context = UiContext::appContext();
    return Dependencies{context.backupManager(),
                        context.backupService(),
                        context.backupScheduler(),
                        *context.appState().preferences(),
                        *context.appState().accounts(),
                        context.fileDialogs(),
                        context.clock()};
        }(),
        parent)
{
}

// The two child models are built from m_clock and m_zone, not from the parameters, which have been
// moved from by then; those members must therefore be declared before the models.
BackupSettingsModel::BackupSettingsModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_manager(dependencies.manager)
    , m_service(dependencies.service)
    , m_scheduler(&dependencies.scheduler)
    , m_preferences(&dependencies.preferences)
    , m_accounts(dependencies.accounts)
    , m_fileDialogs(dependencies.fileDialogs)
    , m_clock(std::move(dependencies.clock))
    , m_zone(std::move(dependencies.zone))
    , m_backups(new BackupTabListModel(m_zone, this))
    , m_calendar(new BackupCalendarModel(m_clock, m_zone, this))
{
    connect(m_scheduler, &BackupScheduler::stateChanged, this, &BackupSettingsModel::statusChanged);
    connect(m_preferences, &Preferences::automaticBackupsEnabledChanged, this,
            &BackupSettingsModel::followAutomaticBackupsSetting);
    // A tap in the calendar takes the same way as any other selection, so the list and the
    // calendar mark the same backup.
    connect(m_calendar, &BackupCalendarModel::backupChosen, this, &BackupSettingsModel::select);
}

BackupSettingsModel::~BackupSettingsModel() = default;

bool BackupSettingsModel::hasBackups() const
{
    return !m_backups->backups().isEmpty();
}

void BackupSettingsModel::setViewMode(ViewMode mode)
{
    if (mode == m_viewMode)
        return;
    m_viewMode = mode;
    // Each switch to the calendar starts at today's month, whatever month was shown when it was
    // left.
    if (mode == ViewMode::Calendar)
        m_calendar->showCurrentMonth();
    Q_EMIT viewModeChanged();
}

bool BackupSettingsModel::automaticBackupsEnabled() const
{
    return m_preferences && m_preferences->automaticBackupsEnabled();
}

void BackupSettingsModel::setAutomaticBackupsEnabled(bool enabled)
{
    // Only the setting is written here. Its change signal then runs followAutomaticBackupsSetting,
    // which acts on the scheduler and announces the property.
    if (m_preferences)
        m_preferences->setAutomaticBackupsEnabled(enabled);
}

// The switch, or anything else that changes the setting, starts or stops
// the nightly backups at once.
void BackupSettingsModel::followAutomaticBackupsSetting()
{
    if (!m_scheduler)
        return;
    if (automaticBackupsEnabled()) {
        m_scheduler->start();
        AppLogger::general().info(u"Backup scheduler started"_s);
    } else {
        m_scheduler->stop();
        AppLogger::general().info(u"Backup scheduler stopped"_s);
    }
    Q_EMIT automaticBackupsEnabledChanged();
}

QString BackupSettingsModel::dateTime(const QDateTime& at) const
{
    return BackupTexts::dateTime(at, m_zone);
}

QString BackupSettingsModel::lastBackupText() const
{
    // The date comes from the manifest's own field, not from the newest backup in the list.
    return m_lastBackupDate ? u"Last backup: "_s + dateTime(*m_lastBackupDate) : u"No backups yet"_s;
}

QString BackupSettingsModel::nextBackupText() const
{
    // Empty both without a scheduler and while it has no backup planned.
    if (!m_scheduler || !m_scheduler->nextScheduledBackup())
        return {};
    return u"Next backup: "_s + dateTime(*m_scheduler->nextScheduledBackup());
}

QString BackupSettingsModel::storageText() const
{
    return u"Storage used: "_s + BackupTexts::size(m_totalStorageUsed);
}

QString BackupSettingsModel::restoringText()
{
    return u"Restoring backup... App will restart automatically."_s;
}

QString BackupSettingsModel::selectedBackupId() const
{
    return m_selected ? BackupTabListModel::idOf(*m_selected) : QString();
}

QVariantList BackupSettingsModel::details() const
{
    // Always the five lines, empty without a selection, so that the panel
    // keeps its rows.
    const auto value = [this](auto text) { return m_selected ? text(*m_selected) : QString(); };
    // Each row passes a function from a backup to its text. value calls it only with a selection,
    // so none of them has to check for one.
    return {detailRow(u"Created"_s, value([this](const BackupMetadata& b) { return dateTime(b.createdAt); })),
            detailRow(u"Size"_s, value([](const BackupMetadata& b) { return BackupTexts::size(b.fileSize); })),
            detailRow(u"Emails"_s, value([](const BackupMetadata& b) { return numberText(b.emailCount); })),
            detailRow(u"Tasks"_s, value([](const BackupMetadata& b) { return numberText(b.taskCount); })),
            detailRow(u"Type"_s, value([](const BackupMetadata& b) { return BackupTypeStyle::label(b.type); }))};
}

void BackupSettingsModel::select(const QString& backupId)
{
    // An id that is not found gives no backup and so clears the selection; requestRestore relies
    // on this to stop.
    setSelected(m_backups->find(backupId));
}

void BackupSettingsModel::setSelected(const std::optional<BackupMetadata>& backup)
{
    if (backup == m_selected)
        return;
    // Set before the calls below, since selectedBackupId reads it. The alerts are announced too,
    // because the restore message is made from the selected backup.
    m_selected = backup;
    m_backups->setSelectedId(selectedBackupId());
    m_calendar->setSelected(m_selected);
    Q_EMIT selectionChanged();
    Q_EMIT alertsChanged();
}

QString BackupSettingsModel::restoreMessage() const
{
    // m_restoreSignIns without a value means the backup's accounts could not be read, which
    // differs from an empty list, where no account has to sign in again.
    return m_selected ? BackupTexts::restoreMessage(*m_selected, m_restoreSignIns, m_zone) : QString();
}

QString BackupSettingsModel::deleteMessage() const
{
    return m_backupToDelete ? BackupTexts::deleteMessage(*m_backupToDelete, m_zone) : QString();
}

void BackupSettingsModel::setErrorMessage(const QString& message)
{
    m_errorMessage = message;
    Q_EMIT alertsChanged();
}

void BackupSettingsModel::dismissError()
{
    setErrorMessage({});
}

void BackupSettingsModel::dismissSuccess()
{
    m_successMessage.clear();
    Q_EMIT alertsChanged();
}

void BackupSettingsModel::setBackingUp(bool busy)
{
    m_isBackingUp = busy;
    Q_EMIT busyChanged();
}

void BackupSettingsModel::setRestoring(bool busy)
{
    m_isRestoring = busy;
    Q_EMIT busyChanged();
}

// ---- Loading -----------------------------------------------------------------------

void BackupSettingsModel::shown()
{
    reload();
    // The setting's signal comes only with a change, so a setting that was already on is acted on
    // here, each time the tab is shown.
    if (automaticBackupsEnabled() && m_scheduler) {
        m_scheduler->start();
        AppLogger::general().info(u"Backup scheduler started"_s);
    }
}

// One read of the manifest gives the list, the last backup and the storage
// figure; a manifest that cannot be read keeps the figure it had.
void BackupSettingsModel::reload()
{
    BackupManifest manifest;
    try {
        manifest = m_manager.loadManifest();
    } catch (const std::exception& error) {
        const QString description = errorDescription(error);
        // After a failure both models are emptied, while the last backup date and the storage
        // figure stay. statusChanged is therefore not emitted on this path.
        setErrorMessage(u"Failed to load backups: "_s + description);
        m_backups->setBackups({});
        m_calendar->setBackups({});
        Q_EMIT backupsChanged();
        AppLogger::general().error(u"Failed to load backups: %1"_s, description);
        AppLogger::general().error(u"Failed to calculate storage usage: %1"_s, description);
        return;
    }
    m_backups->setBackups(manifest.backups);
    // Taken back from the list model rather than from the manifest, so that both views work on the
    // same list in the same order.
    m_calendar->setBackups(m_backups->backups());
    m_lastBackupDate = manifest.lastBackupDate;
    // The start value sets the type of the sum. With a plain 0 it would be an int, which three
    // backups of 1,000,000,000 bytes each would already overflow.
    m_totalStorageUsed = std::accumulate(manifest.backups.cbegin(), manifest.backups.cend(), qint64(0),
                                         [](qint64 sum, const BackupMetadata& b) { return sum + b.fileSize; });
    Q_EMIT backupsChanged();
    Q_EMIT statusChanged();
}

// ---- Backup now --------------------------------------------------------------------

void BackupSettingsModel::performManualBackup()
{
    // A second request during a running backup is dropped. The flag is set before the coroutine
    // starts, because a QCoro task runs at once up to its first wait.
    if (m_isBackingUp || !m_scheduler)
        return;
    setBackingUp(true);
    [[maybe_unused]] QCoro::Task<void> running = runManualBackup();
}

QCoro::Task<void> BackupSettingsModel::runManualBackup()
{
    // The coroutine goes on after the caller has dropped its task and may outlast this object.
    // Results go into locals until the pointer has been checked.
    const QPointer<BackupSettingsModel> self(this);
    std::optional<BackupMetadata> made;
    QString failure;
    try {
        QCoro::Task<BackupMetadata> creating = m_scheduler->triggerManualBackup();
        made = co_await creating;
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (!self)
        co_return;
    setBackingUp(false);
    if (!made) {
        setErrorMessage(u"Failed to create backup: "_s + failure);
        AppLogger::general().error(u"Failed to create manual backup: %1"_s, failure);
        co_return;
    }
    // The preference takes the new backup's own creation time; the date this tab shows comes from
    // the manifest, through the reload below.
    if (m_preferences)
        m_preferences->setLastBackupDate(made->createdAt);
    m_successMessage = u"Backup created successfully"_s;
    Q_EMIT alertsChanged();
    reload();
    AppLogger::general().info(u"Manual backup created: %1"_s, pub(made->filename));
}

// ---- Restore -----------------------------------------------------------------------

void BackupSettingsModel::requestRestore(const QString& backupId)
{
    select(backupId);
    if (!m_selected)
        return;
    // Worked out before the confirmation is announced, as the message the dialog reads depends on
    // it.
    m_restoreSignIns = accountsToSignIn(*m_selected);
    m_showingRestoreConfirmation = true;
    Q_EMIT alertsChanged();
}

// The restore keeps the keyring: an account of the backup that goes on as an
// account listed now with its sign-in keeps it; any other must sign in again.
std::optional<QStringList> BackupSettingsModel::accountsToSignIn(const BackupMetadata& backup) const
{
    try {
        const ExportData restored = m_service.backupSettings(backup);
        return ImportedAccounts::resolve(restored, m_accounts.accounts(), ImportMergeMode::replace).needingSignIn;
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to read the accounts of backup %1: %2"_s, pub(backup.filename),
                                   pub(errorDescription(error)));
        // A backup whose accounts cannot be read may still be restored: the failure is logged and
        // only the wording of the confirmation changes.
        return std::nullopt;
    }
}

void BackupSettingsModel::cancelRestore()
{
    m_showingRestoreConfirmation = false;
    setSelected(std::nullopt);
    // Needed besides setSelected, which emits nothing when there was no selection, although the
    // confirmation flag has changed.
    Q_EMIT alertsChanged();
}

void BackupSettingsModel::confirmRestore()
{
    // Cleared and announced before the selection is checked, so the dialog closes even when there
    // is nothing to restore.
    m_showingRestoreConfirmation = false;
    Q_EMIT alertsChanged();
    if (!m_selected)
        return;
    setRestoring(true);
    // runRestore takes its backup by value. It clears m_selected before it last uses the backup,
    // so a reference to the selection would no longer be valid there.
    [[maybe_unused]] QCoro::Task<void> running = runRestore(*m_selected);
}

// The busy overlay says what happens while the restore runs; after a
// success the service ends the program, which starts again on the restored
// data. Only a failure is reported.
QCoro::Task<void> BackupSettingsModel::runRestore(BackupMetadata backup)
{
    const QPointer<BackupSettingsModel> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> restoring = m_service.restoreBackup(backup, true, true);
        co_await restoring;
    } catch (...) {
        // Kept as an exception pointer, so that a failure of any type is reported and the busy
        // flag is cleared in each case.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setRestoring(false);
    // The selection is dropped after a failure as well, so a new attempt begins with choosing a
    // backup again.
    setSelected(std::nullopt);
    if (failure) {
        const QString description = errorDescription(failure);
        setErrorMessage(u"Failed to restore backup: "_s + description);
        AppLogger::general().error(u"Failed to restore backup: %1"_s, description);
        co_return;
    }
    AppLogger::general().info(u"Restore completed successfully from: %1"_s, pub(backup.filename));
}

// ---- Export ------------------------------------------------------------------------

void BackupSettingsModel::chooseExportDestination(const QString& backupId, QWindow* over)
{
    const std::optional<BackupMetadata> backup = m_backups->find(backupId);
    if (!backup)
        return;
    FileDialogService::Request request;
    request.title = u"Export Backup"_s;
    request.fileName = backup->filename;
    // The callback holds its own copy of the backup, so a reload or another selection while the
    // dialog is open does not change what is exported.
    m_fileDialogs.open(request, over, this,
                       [this, backup = *backup](const QString& path) { exportBackup(backup, path); });
}

void BackupSettingsModel::exportBackup(const BackupMetadata& backup, const QString& path)
{
    const QString source = m_manager.filePath(backup);
    // Checked before any background work starts. exportFinished is emitted here too, so whoever
    // waits for the end of the export hears of it on this path as well.
    if (!QFileInfo::exists(source)) {
        setErrorMessage(u"Backup file not found at expected location."_s);
        AppLogger::general().error(u"Export failed: Backup file not found at %1"_s, source);
        Q_EMIT exportFinished();
        return;
    }
    [[maybe_unused]] QCoro::Task<void> running = runExport(backup, path);
}

QCoro::Task<void> BackupSettingsModel::runExport(BackupMetadata backup, QString destination)
{
    const QPointer<BackupSettingsModel> self(this);
    const QString source = m_manager.filePath(backup);
    // Runs on a worker thread and so captures only copies of the two paths, nothing of this
    // object. The returned true carries no meaning; a failure arrives as an exception.
    auto copy = [source, destination] {
        BackupExport::copyReplacing(source, destination);
        return true;
    };
    QString failure;
    try {
        QCoro::Task<bool> copying = runInBackground(copy);
        (void)co_await copying;
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    // Logged before the check of self, as it needs only locals: the outcome reaches the log even
    // when the tab is gone.
    if (failure.isEmpty())
        AppLogger::general().info(u"Backup exported to: %1"_s, destination);
    else
        AppLogger::general().error(u"Export failed: %1"_s, failure);
    if (!self)
        co_return;
    if (!failure.isEmpty())
        setErrorMessage(u"Export failed: "_s + failure);
    Q_EMIT exportFinished();
}

// ---- Delete ------------------------------------------------------------------------

void BackupSettingsModel::requestDelete(const QString& backupId)
{
    // Kept apart from the selection, so asking to delete a backup leaves the selected one and its
    // details as they are. An unknown id also drops an earlier pending choice.
    m_backupToDelete = m_backups->find(backupId);
    if (!m_backupToDelete)
        return;
    m_showingDeleteConfirmation = true;
    Q_EMIT alertsChanged();
}

void BackupSettingsModel::cancelDelete()
{
    m_showingDeleteConfirmation = false;
    m_backupToDelete.reset();
    Q_EMIT alertsChanged();
}

void BackupSettingsModel::confirmDelete()
{
    m_showingDeleteConfirmation = false;
    // The pending backup is taken out before the signal, so views that read the alerts again find
    // none, and a second confirmation has nothing to delete.
    const std::optional<BackupMetadata> backup = std::exchange(m_backupToDelete, std::nullopt);
    Q_EMIT alertsChanged();
    if (backup)
        performDelete(*backup);
}

void BackupSettingsModel::performDelete(const BackupMetadata& backup)
{
    try {
        m_manager.removeBackup(backup);
    } catch (const std::exception& error) {
        const QString description = errorDescription(error);
        setErrorMessage(u"Failed to delete backup: "_s + description);
        AppLogger::general().error(u"Failed to delete backup: %1"_s, description);
        // The list and the selection stay as they were when the removal fails.
        return;
    }
    // Only the id is compared, and a different selected backup stays selected. The reload then
    // reads the manifest again for the list and the storage figure.
    if (m_selected && m_selected->id == backup.id)
        setSelected(std::nullopt);
    reload();
    AppLogger::general().info(u"Deleted backup: %1"_s, pub(backup.filename));
}

} // namespace qm
