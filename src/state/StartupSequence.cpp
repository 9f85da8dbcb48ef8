#include "state/StartupSequence.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/DatabaseCorruption.h"
#include "platform/NetworkMonitor.h"
#include "services/backup/BackupRestoring.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/KeychainService.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseService.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountRemoval.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/ColdStartTokenRefresh.h"
#include "state/bulk/BulkOperationResume.h"
#include "state/mail/LoadingMessages.h"
#include "state/mail/MailState.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"

#include <QCoreApplication>
#include <QFutureInterface>
#include <QPointer>

#include <QCoro/QCoroFuture>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const Logger& authLog()
{
    return AppLogger::auth();
}

constexpr qint64 bulkHistoryHours = 24;

// Resumes once the events posted so far have been handled.
QCoro::Task<void> afterPostedEvents()
{
    QFutureInterface<void> handled;
    handled.reportStarted();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handled]() mutable { handled.reportFinished(); }, Qt::QueuedConnection);
    QFuture<void> future = handled.future();
    co_await future;
}

QList<BackupMetadata> newestFirst(QList<BackupMetadata> backups)
{
    std::stable_sort(backups.begin(), backups.end(),
                     [](const BackupMetadata& a, const BackupMetadata& b) { return a.createdAt > b.createdAt; });
    return backups;
}

} // namespace

StartupSequence::StartupSequence(AppState& state, const Services& services, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_services(services)
    , m_accountRestore(*state.accounts(), services.keychain, services.database, services.tasks, services.migration)
    , m_tokenRefresh(std::make_unique<ColdStartTokenRefresh>(services.accessTokens, *state.accounts(),
                                                             *state.preferences(), services.network))
{
    m_services.database.setDamageListener([this] { (void)reportStoreDamage(); });
}

StartupSequence::~StartupSequence()
{
    m_services.database.setDamageListener({});
}

void StartupSequence::start()
{
    (void)loadSettings();
}

QCoro::Task<void> StartupSequence::retryUnlock()
{
    m_state.processing()->setUnlockError(nullptr);
    return loadSettings();
}

QCoro::Task<void> StartupSequence::resumeAfterRecovery()
{
    const StoreLoadResult result = m_services.database.storeLoadResult();
    ProcessingState& processing = *m_state.processing();
    if (result.isLoaded()) {
        processing.setDatabaseCorruption(std::nullopt);
        co_await loadSettings();
        co_return;
    }
    AppLogger::general().error(
        u"resumeAfterRecovery called but store is still corrupt — keeping recovery modal open"_s);
    const std::optional<DatabaseCorruption> previous = processing.databaseCorruption();
    DatabaseCorruption corruption{result.storePath(), *result.error()};
    if (previous) {
        corruption.cacheEmailCount = previous->cacheEmailCount;
        corruption.cacheInboxCount = previous->cacheInboxCount;
        corruption.availableBackups = previous->availableBackups;
    }
    processing.setDatabaseCorruption(corruption);
}

QCoro::Task<void> StartupSequence::loadSettings()
{
    const QPointer<StartupSequence> self(this);
    // Nothing that takes a sign-in is offered before the key can seal it and
    // the stored accounts are back: a keyring that answers late would let
    // the user sign in to an account whose token could not be kept, or that
    // the accounts restored from the settings then replaced.
    m_state.processing()->setIsStartingUp(true);
    m_services.network.start();
    // The lock screen asks for the password at the user's text size.
    m_state.preferences()->readTextScale();
    // The window is up with the accounts before the settings are read: what
    // it saves meanwhile must not replace them.
    m_state.preferences()->holdSavesUntilRead();
    // A creation or restore cut off by a quit left a store-sized folder that
    // nothing else would ever remove. It goes while the steps run, so that
    // the mail never waits for it, and before any backup can start.
    QCoro::Task<void> removingLeftovers = m_services.backups.removeLeftoverWorkingFolders();
    const bool stepsDone = co_await runSteps();
    if (!self)
        co_return;
    co_await std::move(removingLeftovers);
    if (!self || !stepsDone)
        co_return;
    // Damage that the steps met is reported through posted events: let them
    // arrive before background work may start on the store.
    co_await afterPostedEvents();
    if (!self || storeIsDamaged())
        co_return;
    cleanUpBulkOperations();
    m_services.bulkOperationResume.listAtLaunch();
    Q_EMIT completed();
}

QCoro::Task<bool> StartupSequence::runSteps()
{
    const QPointer<StartupSequence> self(this);
    const bool keyReady = co_await setUpMasterKey();
    if (!self || !keyReady)
        co_return false;
    const bool unlocked = co_await unlock();
    if (!self || !unlocked)
        co_return false;
    const bool storeLoaded = co_await loadStore();
    if (!self || !storeLoaded)
        co_return false;
    const bool mailLoaded = co_await restoreAccountsAndMail();
    if (!self)
        co_return false;
    m_services.newsletterSenders.loadNewsletterSenders();
    co_await readRemainingSettings(mailLoaded);
    co_return !self.isNull();
}

QCoro::Task<bool> StartupSequence::setUpMasterKey()
{
    bool configured = false;
    try {
        configured = co_await m_services.passwords.isMasterKeyConfigured();
    } catch (...) {
        // The keyring answered something other than "no such item": the key
        // may well exist, and a new one would lock every secret out for good.
        failUnlock(std::current_exception());
        co_return false;
    }
    if (!configured) {
        authLog().info(u"First launch: Setting up application password"_s);
        std::exception_ptr failure;
        try {
            co_await m_services.passwords.setupApplicationPassword();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            authLog().error(u"Failed to setup application password: %1"_s, errorDescription(failure));
            m_state.processing()->setUnlockError(failure);
            co_return false;
        }
    }
    co_await migrateMasterKey();
    co_return true;
}

QCoro::Task<void> StartupSequence::migrateMasterKey()
{
    try {
        const bool needed = co_await m_services.passwords.needsMasterKeyMigration();
        if (!needed)
            co_return;
        authLog().info(u"Master key migration needed"_s);
        co_await m_services.passwords.migrateMasterKey();
        authLog().info(u"Master key migration completed"_s);
    } catch (...) {
        authLog().error(u"Master key migration failed: %1"_s, errorDescription(std::current_exception()));
    }
}

QCoro::Task<bool> StartupSequence::unlock()
{
    ProcessingState& processing = *m_state.processing();
    processing.setIsUnlocking(true);
    std::exception_ptr failure;
    try {
        co_await m_services.passwords.unlock();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failUnlock(failure);
        co_return false;
    }
    authLog().info(u"Application unlocked successfully"_s);
    const int deleted = co_await m_services.keychain.deleteOldFormatTokens();
    if (deleted > 0)
        authLog().info(u"Cleaned up %1 old format keychain tokens"_s, deleted);
    processing.setIsUnlocking(false);
    co_return true;
}

void StartupSequence::failUnlock(std::exception_ptr error)
{
    authLog().error(u"Failed to unlock application: %1"_s, errorDescription(error));
    // Together, so that no screen is drawn between the two.
    m_state.processing()->setIsUnlocking(false);
    m_state.processing()->setUnlockError(std::move(error));
}

QCoro::Task<bool> StartupSequence::loadStore()
{
    m_services.database.ensureStoreLoaded();
    if (m_services.database.storeLoadResult().isLoaded()) {
        // The open reads only the header and the metadata.
        m_services.database.checkIntegrityInBackground();
        co_return true;
    }
    AppLogger::general().error(
        u"Core Data corruption detected during initialization. Halting startup for user recovery."_s);
    co_await reportCorruptStore();
    co_return false;
}

QCoro::Task<void> StartupSequence::reportCorruptStore()
{
    const QPointer<StartupSequence> self(this);
    const StoreLoadResult result = m_services.database.storeLoadResult();
    const MailCacheFiles::Counts cached = co_await m_state.mail()->countStoredCache();
    QList<BackupMetadata> backups;
    try {
        backups = co_await m_services.backups.loadManifest();
    } catch (...) {
        AppLogger::general().error(u"Failed to load backup manifest: %1"_s, errorDescription(std::current_exception()));
    }
    if (!self)
        co_return;
    m_state.processing()->setDatabaseCorruption(DatabaseCorruption{result.storePath(), *result.error(), cached.emails,
                                                                   cached.inInbox, newestFirst(std::move(backups))});
}

QCoro::Task<void> StartupSequence::reportStoreDamage()
{
    if (m_state.processing()->databaseCorruption())
        co_return;
    AppLogger::general().error(u"Store damage detected after it loaded. Halting for user recovery."_s);
    try {
        co_await reportCorruptStore();
    } catch (...) {
        AppLogger::general().error(u"Failed to report the damaged store: %1"_s,
                                   errorDescription(std::current_exception()));
    }
}

bool StartupSequence::storeIsDamaged() const
{
    return m_services.database.storeLoadResult().isCorrupted();
}

QCoro::Task<bool> StartupSequence::restoreAccountsAndMail()
{
    const QPointer<StartupSequence> self(this);
    const bool restored = co_await m_accountRestore.restore();
    if (!self)
        co_return false;
    // Before the mail is read: the clean-up of orphaned mail would hand the
    // mail of an account left out to another account of its address.
    if (restored) {
        co_await m_services.accountRemoval.finishNotedRemovals();
        if (!self)
            co_return false;
    }
    m_state.processing()->setIsStartingUp(false);
    // Started here, waited for by nothing: the list must not wait for the network.
    if (restored)
        (void)m_tokenRefresh->refreshExpiredTokensOnColdStart();
    MailState& mail = *m_state.mail();
    // Reading the cached categories can take a while: with an account
    // restored, the loading screen is up for it too, so the mail on its way
    // never looks like no mail at all. The store is read meanwhile; its mail
    // is merged with the cache once both are in.
    const bool hasAccounts = !m_state.accounts()->accounts().isEmpty();
    if (hasAccounts) {
        mail.setLoadingMessage(LoadingMessages::random());
        mail.setIsLoadingFromDatabase(true);
    }
    QCoro::Task<void> readingCache = mail.loadCategorizedEmails();
    if (!hasAccounts) {
        co_await std::move(readingCache);
        if (!self)
            co_return false;
        if (m_state.accounts()->accounts().isEmpty()) {
            mail.setIsLoadingFromDatabase(false);
            co_return false;
        }
    }
    AppLogger::general().info(u"Loading emails from database..."_s);
    const quint64 loadsBefore = mail.storeLoads();
    co_await mail.loadEmailsFromDatabase(false);
    if (!self)
        co_return false;
    if (hasAccounts) {
        co_await std::move(readingCache);
        if (!self)
            co_return false;
    }
    const bool loaded = mail.storeLoads() != loadsBefore;
    // After the list is up: the reload leaves out what the clean-up would
    // delete, and lists again what it re-points.
    const bool changed = co_await cleanUpOrphanedMail();
    if (self && loaded && changed)
        co_await mail.loadEmailsFromDatabase(true);
    co_return self&& loaded;
}

QCoro::Task<bool> StartupSequence::cleanUpOrphanedMail()
{
    const QPointer<StartupSequence> self(this);
    try {
        // Nearly always there is nothing to do, and finding that out reads
        // only the account index, off the main thread.
        QCoro::Task<bool> checking = m_services.database.hasOrphanedEmails(m_state.accounts()->activeAccountIds());
        const bool found = co_await std::move(checking);
        if (!self || !found)
            co_return false;
        const AccountsState& accounts = *m_state.accounts();
        const DatabaseService::OrphanReassociation counts =
            m_services.database.reassociateOrphanedEmails(accounts.activeAccountIds(), accounts.accountIdsByAddress());
        if (counts.reassociated > 0 || counts.deduplicated > 0 || counts.deleted > 0)
            AppLogger::general().info(u"Startup cleanup: reassociated %1 orphaned email(s), removed %2 duplicate(s), "
                                      u"deleted %3 unmatched orphan(s)"_s,
                                      counts.reassociated, counts.deduplicated, counts.deleted);
        co_return counts.reassociated > 0 || counts.deduplicated > 0;
    } catch (...) {
        AppLogger::general().error(u"Failed to reassociate orphaned emails on startup: %1"_s,
                                   errorDescription(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<void> StartupSequence::readRemainingSettings(bool mailLoaded)
{
    const QPointer<StartupSequence> self(this);
    m_state.tasks()->loadTasksFromDatabase();
    // Without the stored mail in memory every task would look orphaned: an
    // unreadable store or a missing account list must not cost the tasks.
    if (mailLoaded)
        cleanUpOrphanedTasks();
    co_await m_state.mail()->loadProcessedEmailIds();
    if (!self)
        co_return;
    Preferences& preferences = *m_state.preferences();
    preferences.readStoredSettings();
    co_await preferences.loadGeminiAPIKey();
    if (!self)
        co_return;
    preferences.validateLLMConfiguration();
    m_state.tasks()->migrateExistingTaskEmails(m_state.mail()->emails());
}

void StartupSequence::cleanUpOrphanedTasks()
{
    try {
        const qsizetype removed =
            m_services.taskService.cleanupOrphanedTasks(*m_state.tasks(), m_state.mail()->emails());
        if (removed > 0)
            AppLogger::general().info(u"Startup cleanup: removed %1 orphaned task(s)"_s, removed);
    } catch (...) {
        AppLogger::general().error(u"Failed to clean up orphaned tasks: %1"_s,
                                   errorDescription(std::current_exception()));
    }
}

void StartupSequence::cleanUpBulkOperations()
{
    try {
        m_services.bulkOperations.deleteCompletedOperations(
            m_services.clock.now().addSecs(-bulkHistoryHours * 60 * 60));
    } catch (...) {
        // The history is only tidied here; the next launch tries again.
    }
}

} // namespace qm
