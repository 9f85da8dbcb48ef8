/*
 * Lets the user recover a store that could not be loaded. The corruption record in ProcessingState
 * supplies the backups and cache counts, and each way out goes through perform, which starts the
 * coroutine run on the recovery service. That leaves either a result or an error text, from which
 * page and the texts follow, with `changed` as the one signal for all of it. After a success,
 * continueAfterRecovery calls the resume callback.
 */
#include "ui/shell/RecoveryScreenModel.h"

#include "app/AppContext.h"
#include "core/CountText.h"
#include "core/DateTexts.h"
#include "core/Error.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/StartupSequence.h"
#include "state/settings/Preferences.h"
#include "ui/state/UiContext.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

RecoveryScreenModel::Dependencies fromContext(const AppContext& context)
{
    AppState& state = context.appState();
    // The callbacks capture plain pointers, so the preferences and the start-up sequence must
    // outlive every copy of them, including the one run keeps while it waits.
    Preferences* preferences = state.preferences();
    StartupSequence* startup = &context.startupSequence();
    return {*state.processing(), context.databaseRecoveryService(),
            [preferences] { return preferences->clearImportProgress(); },
            [startup] { return startup->resumeAfterRecovery(); }};
}

} // namespace

RecoveryScreenModel::RecoveryScreenModel(QObject* parent)
    : RecoveryScreenModel(fromContext(UiContext::appContext()), parent)
{
}

RecoveryScreenModel::RecoveryScreenModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_processing(&dependencies.processing)
    , m_recovery(dependencies.recovery)
    , m_clearImportProgress(std::move(dependencies.clearImportProgress))
    , m_resume(std::move(dependencies.resume))
{
    connect(m_processing, &ProcessingState::databaseCorruptionChanged, this, &RecoveryScreenModel::reloadBackups);
    // The record may have been set before this model existed, and the signal reports only later
    // changes.
    reloadBackups();
}

DatabaseCorruption RecoveryScreenModel::corruption() const
{
    if (m_processing && m_processing->databaseCorruption())
        return *m_processing->databaseCorruption();
    // Also reached when the ProcessingState is gone, since the QPointer is then null.
    return DatabaseCorruption{u"/"_s, Error(QString(), 0, QString())};
}

void RecoveryScreenModel::reloadBackups()
{
    const QList<BackupMetadata> backups = corruption().availableBackups;
    // Read before the list is replaced, then put back by filename. A backup chosen automatically
    // counts as selected too, so later reloads ask for it again instead of the first entry.
    const std::optional<BackupMetadata> selected = m_backups.selected();
    m_backups.setBackups(backups);
    // The newest backup is chosen until the user chooses another.
    if (selected)
        m_backups.setSelectedFilename(selected->filename);
    else if (!backups.isEmpty())
        m_backups.setSelectedFilename(backups.constFirst().filename);
    Q_EMIT changed();
}

// A running recovery wins over any result. A failed one leaves m_result empty, so the page falls
// back to Options, where recoveryError holds the reason.
RecoveryScreenModel::Page RecoveryScreenModel::page() const
{
    if (m_isRecovering)
        return Page::Recovering;
    if (m_result)
        return Page::Succeeded;
    return Page::Options;
}

QString RecoveryScreenModel::cacheText() const
{
    const DatabaseCorruption record = corruption();
    // With 10 cached emails and 4 in the inbox the text gives both numbers; with equal counts the
    // second would add nothing and is left out.
    if (record.cacheInboxCount < record.cacheEmailCount)
        return countText(record.cacheEmailCount, u"email", u"emails") + u" in local cache ("_s
               + numberText(record.cacheInboxCount) + u" currently in inbox)"_s;
    return countText(record.cacheEmailCount, u"email", u"emails") + u" available in local cache"_s;
}

QString RecoveryScreenModel::resultText() const
{
    return m_result ? describe(*m_result) : QString();
}

QString RecoveryScreenModel::describe(const DatabaseRecoveryService::RecoveryResult& result)
{
    using Kind = DatabaseRecoveryService::RecoveryResult::Kind;
    switch (result.kind()) {
    case Kind::restored:
        return u"Restored "_s + countText(result.emailCount(), u"email", u"emails") + u" and "_s
               + countText(result.taskCount(), u"task", u"tasks") + u" from backup ("_s
               + shownDateTime(result.backupDate()) + u")."_s;
    case Kind::rebuiltFromCache:
        return u"Rebuilt database with "_s + countText(result.emailCount(), u"email", u"emails")
               + u" from local cache."_s;
    case Kind::startedFresh:
        return u"Created a fresh database. You can re-import your data from Settings."_s;
    }
    return {};
}

void RecoveryScreenModel::selectBackup(const QString& filename)
{
    m_backups.setSelectedFilename(filename);
    Q_EMIT changed();
}

void RecoveryScreenModel::restoreSelectedBackup()
{
    const std::optional<BackupMetadata> backup = m_backups.selected();
    if (backup)
        perform(DatabaseRecoveryService::RecoveryOption::restoreFromBackup(*backup));
}

void RecoveryScreenModel::rebuildFromCache()
{
    if (hasCachedEmails())
        perform(DatabaseRecoveryService::RecoveryOption::rebuildFromCache());
}

void RecoveryScreenModel::startFresh()
{
    m_confirmStartFresh = true;
    Q_EMIT changed();
}

void RecoveryScreenModel::cancelFreshStart()
{
    m_confirmStartFresh = false;
    Q_EMIT changed();
}

void RecoveryScreenModel::confirmFreshStart()
{
    m_confirmStartFresh = false;
    perform(DatabaseRecoveryService::RecoveryOption::startFresh());
}

void RecoveryScreenModel::continueAfterRecovery()
{
    if (m_result)
        (void)m_resume();
}

void RecoveryScreenModel::perform(const DatabaseRecoveryService::RecoveryOption& option)
{
    // One recovery at a time: the options are gone while one runs.
    if (m_isRecovering)
        return;
    // Set before run is called, because a QCoro coroutine starts at once and runs up to its first
    // suspension inside the call.
    m_isRecovering = true;
    m_recoveryError.clear();
    Q_EMIT changed();
    (void)run(option);
}

// The option is taken by value: perform returns at the first suspension, and a reference could
// dangle by the time the coroutine continues.
QCoro::Task<void> RecoveryScreenModel::run(DatabaseRecoveryService::RecoveryOption option)
{
    const QPointer<RecoveryScreenModel> self(this);
    std::optional<DatabaseRecoveryService::RecoveryResult> result;
    QString failure;
    // The record and the callback are copied into the coroutine's frame, so the recovery does not
    // lean on members of a model that may be destroyed meanwhile.
    const DatabaseCorruption record = corruption();
    const ClearImportProgress clearImportProgress = m_clearImportProgress;
    try {
        result = co_await m_recovery.performRecovery(option, record, clearImportProgress);
    } catch (...) {
        // The task is dropped by perform, so an exception leaving run would reach nobody and
        // m_isRecovering would stay true.
        failure = errorDescription(std::current_exception());
    }
    // Members may be touched only after this check, as the screen can close during the wait.
    if (!self)
        co_return;
    m_isRecovering = false;
    m_result = result;
    m_recoveryError = failure;
    Q_EMIT changed();
}

} // namespace qm
