/*
 * Assembles the background sync engine over fake providers, a fake network and a real store, and
 * gives tests short ways to run and inspect it. The constructor prepares the parts the engine
 * needs and ends in `rebuild`, which a test may call again to go on with a fresh engine over the
 * same data. `incremental` runs a pass to its end, after which `state` and `storedCount` show what
 * it left behind.
 */
#include "sync/SyncEngineRig.h"

#include "WaitForTask.h"

#include "core/UuidText.h"
#include "platform/PendingWork.h"

namespace qm::test {

using namespace Qt::StringLiterals;

SyncEngineRig::SyncEngineRig(bool sealBodies, std::chrono::milliseconds requestTimeout, const QString& settingsPath)
    : tasks(std::nullopt, sealBodies, requestTimeout)
    , settings(settingsPath)
{
    tasks.store.clock().set(MailServiceRig::start);
    network.start();
    // The ids are new for each rig, so tests must take them from `userCategories`.
    for (const QString& name : {u"Work"_s, u"News"_s, u"Bills"_s})
        userCategories.append(EmailCategory{QUuid::createUuid(), name, std::nullopt, u"#3366CC"_s});
    rebuild();
}

// The body runs before any member is destroyed. The TaskServiceRig destructor finishes pending
// work too, but by then the engine and the other members declared after `tasks` are gone.
SyncEngineRig::~SyncEngineRig()
{
    PendingWork::finishAll();
}

void SyncEngineRig::rebuild(BackgroundSyncConfig config)
{
    // The old engine goes first, so two never work on the same store and settings at once.
    m_engine.reset();
    BackgroundSyncService::Options options;
    options.clock = mail().clock.clock();
    options.sleeper = sleeper.sleeper();
    options.timeZone = QTimeZone::utc();
    options.healthCheckTimeout = std::chrono::milliseconds(500);
    // Copied now, so a later change waits for the next `rebuild`. The two callbacks below read the
    // rig when they are called, so changes to those fields count at once.
    options.saveChunkSize = saveChunkSize;
    options.reconciliationListingCap = reconciliationListingCap;
    options.machineRoot = machine.root();
    options.beforeStateSave = [this] {
        if (beforeStateSave)
            beforeStateSave();
    };
    options.userCategories = [this] { return userCategories; };
    m_engine = std::make_unique<BackgroundSyncService>(
        std::move(config), BackgroundSyncService::Services{mail().service, mail().keys, mail().http, settings, network},
        options);
    m_engine->setOllamaBaseURL(ollama.baseURL());
    // Not a coroutine itself: it notes the account at once and returns a finished task from a
    // lambda without captures, so no suspended code depends on this closure.
    m_engine->setOnAccountTokensRefreshed([this](EmailAccount account) -> QCoro::Task<void> {
        refreshedAccounts.append(account);
        return []() -> QCoro::Task<void> { co_return; }();
    });
}

// Looks tasks up in memory, not in the store. Both functions capture the rig and must not outlive
// it.
SyncTaskAccess SyncEngineRig::taskAccess()
{
    return {[this](const EmailKey& key) -> std::optional<EmailTask> {
                for (const EmailTask& task : tasks.tasks.tasks()) {
                    if (task.emailKey() == key)
                        return task;
                }
                return std::nullopt;
            },
            [this](const EmailKey& key) { tasks.service.deleteTaskForEmail(key, tasks.tasks); }};
}

std::optional<AccountSyncState> SyncEngineRig::state(const EmailAccount& account) const
{
    return m_engine->syncStates().find(json::uuidText(account.id));
}

qint64 SyncEngineRig::storedCount(const EmailAccount& account)
{
    return tasks.store.rowCount(u"providerAccountId = '%1'"_s.arg(json::uuidText(account.id)));
}

void SyncEngineRig::addGraphInboxMessage(const QString& id, const QDateTime& at)
{
    // Converted to UTC and cut to whole seconds: 14:00 at +02:00 is sent as 12:00:00Z.
    mail().graph.addInboxMessage(u"me"_s, FakeGraphServer::message(id, at.toUTC().toString(Qt::ISODate)));
}

MultiAccountSyncResult SyncEngineRig::incremental(const QList<EmailAccount>& accounts, LLMProviderType type)
{
    return waitForTask(m_engine->triggerIncrementalSync(accounts, type, db()));
}

} // namespace qm::test
