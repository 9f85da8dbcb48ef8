#include "state/sync/BackgroundSyncWiring.h"

#include "core/AppLogger.h"
#include "core/FinishedTask.h"
#include "core/UuidText.h"
#include "models/EmailAccount.h"
#include "platform/SettingsStore.h"
#include "services/sync/BackgroundSyncService.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/sync/BackgroundSyncEngine.h"
#include "state/sync/BackgroundSyncPasses.h"
#include "state/mail/MailState.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"

#include <QJsonDocument>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

using Pass = QCoro::Task<void> (BackgroundSyncPasses::*)();

// Coroutines of their own, so that no capturing lambda is one.
QCoro::Task<void> runPass(QPointer<BackgroundSyncPasses> passes, Pass pass)
{
    if (!passes)
        co_return;
    co_await (passes.data()->*pass)();
}

BackgroundSyncService::Callback passCallback(BackgroundSyncPasses& passes, Pass pass)
{
    return [weak = QPointer<BackgroundSyncPasses>(&passes), pass] { return runPass(weak, pass); };
}

} // namespace

BackgroundSyncWiring::BackgroundSyncWiring(AppState& state, Services services, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_services(std::move(services))
{
}

// The engine's loops go first, while what their callbacks reach still exists.
BackgroundSyncWiring::~BackgroundSyncWiring()
{
    m_syncEngine.reset();
    m_engine.reset();
}

SyncEngineLookup BackgroundSyncWiring::engineLookup() const
{
    return [self = QPointer<const BackgroundSyncWiring>(this)]() -> SyncEngine* {
        return self ? self->syncEngine() : nullptr;
    };
}

void BackgroundSyncWiring::startBackgroundSync()
{
    if (m_engine)
        return;
    AppLogger::general().info(u"Initializing background sync service"_s);
    const auto stored = m_services.settings.data(BackgroundSyncConfig::settingsKey.toString());
    m_engine = m_services.makeEngine(BackgroundSyncConfig::decodeOrDefault(stored.value_or(QByteArray())));
    installCallbacks();

    MailState& mail = *m_state.mail();
    TaskState& tasks = *m_state.tasks();
    TaskService& taskService = m_services.taskService;
    SyncTaskAccess taskAccess{[&tasks](const EmailKey& key) -> std::optional<EmailTask> {
                                  for (const EmailTask& task : tasks.tasks()) {
                                      if (task.emailKey() == key)
                                          return task;
                                  }
                                  return std::nullopt;
                              },
                              [&tasks, &taskService](const EmailKey& key) {
        taskService.deleteTaskForEmail(key, tasks);
                              }};
    m_syncEngine = std::make_unique<BackgroundSyncEngine>(*m_engine, m_services.database, std::move(taskAccess),
                                                          [&mail] { return mail.loadEmailsFromDatabase(true); });
    m_engine->start();
    AppLogger::general().info(u"Background sync service started with callbacks wired"_s);
    if (m_services.settings.boolValue(reconcileAfterRestoreKey.toString()).value_or(false))
        (void)reconcileRestoredStore();
}

void BackgroundSyncWiring::storeRestored(const QDateTime& storeTakenAt)
{
    m_services.settings.setBool(reconcileAfterRestoreKey.toString(), true);
    if (m_engine)
        m_engine->storeRestored(storeTakenAt);
    else
        SyncStateTable(m_services.settings).rewindTo(storeTakenAt);
}

void BackgroundSyncWiring::forgetAccount(const QUuid& accountId)
{
    if (m_engine)
        m_engine->forgetAccount(accountId);
    else
        SyncStateTable(m_services.settings).forget(json::uuidText(accountId));
}

// Mail archived, deleted or moved since the backup would otherwise stay
// where the backup had it until a scheduled reconciliation.
QCoro::Task<void> BackgroundSyncWiring::reconcileRestoredStore()
{
    const QPointer<BackgroundSyncWiring> self(this);
    AppLogger::general().info(u"Reconciling every account after a restore"_s);
    co_await runPass(&m_services.passes, &BackgroundSyncPasses::performFullReconciliation);
    if (self)
        m_services.settings.setBool(reconcileAfterRestoreKey.toString(), std::nullopt);
}

void BackgroundSyncWiring::installCallbacks()
{
    BackgroundSyncPasses& passes = m_services.passes;
    m_engine->setOnIncrementalSync(passCallback(passes, &BackgroundSyncPasses::performIncrementalSync));
    m_engine->setOnFullReconciliation(passCallback(passes, &BackgroundSyncPasses::performFullReconciliation));
    m_engine->setOnDeepSync(passCallback(passes, &BackgroundSyncPasses::performDeepSync));
    m_engine->setOnAccountTokensRefreshed([self = QPointer<BackgroundSyncWiring>(this)](EmailAccount account) {
        if (self)
            self->propagateRefreshedTokens(account);
        return finishedTask();
    });
}

void BackgroundSyncWiring::updateBackgroundSyncConfig(const BackgroundSyncConfig& config)
{
    m_services.settings.setData(BackgroundSyncConfig::settingsKey.toString(),
                                QJsonDocument(config.toJson()).toJson(QJsonDocument::Compact));
    if (m_engine)
        m_engine->updateConfig(config);
    AppLogger::general().info(u"Background sync config updated"_s);
}

void BackgroundSyncWiring::propagateRefreshedTokens(const EmailAccount& refreshed)
{
    AccountsState& accounts = *m_state.accounts();
    const qsizetype index = accounts.indexOf(refreshed.id);
    if (index < 0)
        return;
    EmailAccount account = accounts.accounts().at(index);
    account.accessToken = refreshed.accessToken;
    account.tokenExpiry = refreshed.tokenExpiry;
    if (refreshed.refreshToken)
        account.refreshToken = refreshed.refreshToken;
    accounts.updateAccount(account);
    AppLogger::auth().debug(u"Propagated refreshed tokens from background sync for: %1"_s, pub(account.email));
}

} // namespace qm
