#pragma once

#include "services/sync/BackgroundSyncConfig.h"
#include "state/sync/SyncEngine.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace qm {

class AppState;
class BackgroundSyncPasses;
class BackgroundSyncService;
class DatabaseService;
class SettingsStore;
class TaskService;
struct EmailAccount;

// Owns the one background sync engine from the end of start-up on: creates
// it with the stored configuration ("backgroundSyncConfig", or the defaults
// when absent or undecodable, which are not written back), installs the
// four callbacks through which its timers hand the work to the passes, and
// starts it. Later hands a changed configuration to the running engine.
//
// The callbacks hold the passes and this object weakly: once either is gone
// they do nothing.
//
// A restored store is older than the mailboxes: the first start on one
// (noted in "reconcileAfterRestore") reconciles every account at once. Main
// thread only.
class BackgroundSyncWiring : public QObject
{
    Q_OBJECT

public:
    using EngineFactory = std::function<std::unique_ptr<BackgroundSyncService>(BackgroundSyncConfig)>;

    struct Services
    {
        SettingsStore& settings;
        DatabaseService& database;
        TaskService& taskService;
        BackgroundSyncPasses& passes;
        EngineFactory makeEngine;
    };

    BackgroundSyncWiring(AppState& state, Services services, QObject* parent = nullptr);
    ~BackgroundSyncWiring() override;

    // The last step of start-up; a second call does nothing. The engine
    // declines to start its timers when the configuration is off.
    void startBackgroundSync();
    // Notes that the store was restored to how it was at `storeTakenAt`, for
    // the next start of the engine, and sends the feeds back before it.
    void storeRestored(const QDateTime& storeTakenAt);
    // Drops the sync record of a removed account, the engine's own while
    // there is one.
    void forgetAccount(const QUuid& accountId);
    // Stores the configuration and applies it to the engine, when there is one.
    void updateBackgroundSyncConfig(const BackgroundSyncConfig& config);

    // None until start-up has finished.
    [[nodiscard]] BackgroundSyncService* backgroundSyncService() const { return m_engine.get(); }
    [[nodiscard]] SyncEngine* syncEngine() const { return m_syncEngine.get(); }
    [[nodiscard]] SyncEngineLookup engineLookup() const;

    // The engine renewed an account's tokens: the listed account with its id
    // takes the access token and expiry, and the refresh token when one came.
    // Writes neither the keychain nor the settings.
    void propagateRefreshedTokens(const EmailAccount& refreshed);

    static constexpr QStringView reconcileAfterRestoreKey = u"reconcileAfterRestore";

private:
    void installCallbacks();
    [[nodiscard]] QCoro::Task<void> reconcileRestoredStore();

    AppState& m_state;
    Services m_services;
    std::unique_ptr<BackgroundSyncService> m_engine;
    std::unique_ptr<SyncEngine> m_syncEngine;
};

} // namespace qm
