#pragma once

#include "core/Clock.h"
#include "state/accounts/AccountRestore.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>

namespace qm {

class AccessTokens;
class AccountRemoval;
class AppState;
class ApplicationPasswordService;
class BackupRestoring;
class BulkOperationDatabaseService;
class BulkOperationResume;
class ColdStartTokenRefresh;
class DatabaseService;
class KeychainService;
class MigrationService;
class NetworkMonitor;
class NewsletterSenderScan;
class TaskDatabaseService;
class TaskService;

// Brings the application state from its initial values to a running program,
// strictly one step after another: the network monitor, the text scale (so
// that the lock screen follows it), the master key (set up on first launch,
// migrated when old), the unlock, the store, the accounts with their tokens
// (and the removal of those an import left out, when the program ended
// before it was done), the mail cache, the stored mail, the newsletter
// senders, the remaining settings with the tasks (dropping those whose
// message is gone), the model
// check, the one-time task migration and the bulk-operation history (the old
// records go, then the unfinished runs are offered for resume). The working
// folders that cut-off backups and restores left behind are removed
// meanwhile, in the background; a run ends only once they are gone.
//
// It stops early in three places, each leaving the processing state set for
// the screen that follows: a failed first-launch key set-up (`unlockError`),
// a failed unlock (`isUnlocking` false and `unlockError`, together), and a
// store that cannot be loaded (`databaseCorruption`, with the cached-mail
// counts and the backups on offer). Anything else that fails is logged and
// the sequence goes on.
//
// A store that opened may still hold damage the open did not read: once it
// is open, SQLite's quick check of it runs in the background. Damage found
// there, or met by any read or write then or later, sets `databaseCorruption`
// just as a failed open does (once), and a run whose steps met it stops
// before background work may start.
//
// The token refresh of the restored accounts starts in its place but is not
// waited for: stored mail and tasks show as soon as the store is open and the
// accounts are back, however slowly the identity platforms answer.
//
// From its start until the accounts are back, the processing state says it
// is starting up: the lock screen stands in for every screen that could take
// a sign-in. A run that stops early leaves it so.
//
// A run may follow one that stopped early; it repeats every step, each of
// which does nothing that is already done. Main thread.
class StartupSequence : public QObject
{
    Q_OBJECT

public:
    // What the sequence works on besides the state; each must outlive it.
    struct Services
    {
        NetworkMonitor& network;
        ApplicationPasswordService& passwords;
        KeychainService& keychain;
        DatabaseService& database;
        TaskDatabaseService& tasks;
        MigrationService& migration;
        BulkOperationDatabaseService& bulkOperations;
        // Offers the runs a quit or a kill cut off for resume, and asks
        // what became of their requests cut off in flight.
        BulkOperationResume& bulkOperationResume;
        // Lists the backups a damaged store could be restored from, and
        // tidies the backup folder.
        BackupRestoring& backups;
        // The program's one renewer of access tokens.
        AccessTokens& accessTokens;
        NewsletterSenderScan& newsletterSenders;
        // Drops the tasks whose message is gone.
        TaskService& taskService;
        // Finishes the removals of accounts an import left out.
        AccountRemoval& accountRemoval;
        Clock clock;
    };

    StartupSequence(AppState& state, const Services& services, QObject* parent = nullptr);
    ~StartupSequence() override;

    // One run of the sequence. Never throws.
    [[nodiscard]] QCoro::Task<void> loadSettings();
    // The lock screen's retry: clears the unlock error, then runs the whole
    // sequence again.
    [[nodiscard]] QCoro::Task<void> retryUnlock();
    // Starts a run without waiting for it.
    void start();
    // After the recovery screen repaired the store: when it now loads, clears
    // the corruption record and runs the whole sequence again; when it still
    // does not, replaces the record with the new path and error, keeping the
    // counts and backups on offer, so that the recovery screen stays. Never
    // throws.
    [[nodiscard]] QCoro::Task<void> resumeAfterRecovery();

    // The cold-start refresh and its retry when the network returns.
    [[nodiscard]] ColdStartTokenRefresh& tokenRefresh() const { return *m_tokenRefresh; }

Q_SIGNALS:
    // A run went through to its last step; background work may start.
    void completed();

private:
    // Every step from the master key to the remaining settings: false when
    // the sequence stopped early.
    [[nodiscard]] QCoro::Task<bool> runSteps();
    // Steps 2 to 5: false when the sequence must stop.
    [[nodiscard]] QCoro::Task<bool> setUpMasterKey();
    [[nodiscard]] QCoro::Task<void> migrateMasterKey();
    [[nodiscard]] QCoro::Task<bool> unlock();
    [[nodiscard]] QCoro::Task<bool> loadStore();
    [[nodiscard]] QCoro::Task<void> reportCorruptStore();
    [[nodiscard]] QCoro::Task<void> reportStoreDamage();
    [[nodiscard]] bool storeIsDamaged() const;
    // The accounts, the mail cache and the stored mail; true when the mail
    // was read from the store.
    [[nodiscard]] QCoro::Task<bool> restoreAccountsAndMail();
    // Re-points or deletes the stored mail of vanished accounts; true when a
    // row was re-pointed or a copy removed, so the list must be read again.
    [[nodiscard]] QCoro::Task<bool> cleanUpOrphanedMail();
    // The remaining settings with the tasks, the model check and the task
    // migration. Tasks are judged orphans only against mail read from the
    // store in this run.
    [[nodiscard]] QCoro::Task<void> readRemainingSettings(bool mailLoaded);
    void cleanUpOrphanedTasks();
    void cleanUpBulkOperations();
    void failUnlock(std::exception_ptr error);

    AppState& m_state;
    Services m_services;
    AccountRestore m_accountRestore;
    std::unique_ptr<ColdStartTokenRefresh> m_tokenRefresh;
};

} // namespace qm
