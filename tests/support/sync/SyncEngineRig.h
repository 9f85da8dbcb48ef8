#pragma once

#include "fakes/FakeGmailHistory.h"
#include "fakes/FakeGraphDeltaFeeds.h"
#include "fakes/FakeGraphFolders.h"
#include "fakes/FakeNetworkMonitor.h"
#include "fakes/FakeOllamaServer.h"
#include "fakes/SteppingSleeper.h"
#include "platform/MachineStateTree.h"
#include "tasks/TaskServiceRig.h"

#include "platform/SettingsStore.h"
#include "services/sync/BackgroundSyncService.h"

#include <memory>

namespace qm::test {

// The background sync engine over fakes: the providers' mail on the fake
// Graph and Gmail servers (with their change feeds and folders), the store on
// a real SQLite file, the tasks of TaskServiceRig, settings in memory (or in
// a file), a calm machine under a fake root, a network monitor the test
// drives, a local Ollama fake and a sleeper the test steps. One clock, the providers', for
// the engine and the store.
struct SyncEngineRig
{
    // `requestTimeout`: how long a provider request may make no progress;
    // `settingsPath`: a file for the settings instead of memory.
    explicit SyncEngineRig(bool sealBodies = false, std::chrono::milliseconds requestTimeout = std::chrono::seconds(60),
                           const QString& settingsPath = {});
    // Ends what is still pending (PendingWork) while every part exists.
    ~SyncEngineRig();

    // A new engine on the same settings and store (the old one goes first).
    void rebuild(BackgroundSyncConfig config = {});
    [[nodiscard]] BackgroundSyncService& engine() { return *m_engine; }
    [[nodiscard]] DatabaseService& db() { return tasks.store.db(); }
    [[nodiscard]] MailServiceRig& mail() { return tasks.providers; }
    [[nodiscard]] SyncTaskAccess taskAccess();
    [[nodiscard]] std::optional<AccountSyncState> state(const EmailAccount& account) const;
    [[nodiscard]] qint64 storedCount(const EmailAccount& account);

    // A Graph message received at `at` into the inbox of "me".
    void addGraphInboxMessage(const QString& id, const QDateTime& at);

    [[nodiscard]] MultiAccountSyncResult incremental(const QList<EmailAccount>& accounts,
                                                     LLMProviderType type = LLMProviderType::gemini);

    TaskServiceRig tasks;
    FakeGraphDeltaFeeds graphFeeds{tasks.providers.graph};
    FakeGmailHistory gmailHistory{tasks.providers.gmail};
    FakeGraphFolders graphFolders{tasks.providers.graph};
    FakeOllamaServer ollama;
    FakeNetworkMonitor network;
    MachineStateTree machine;
    SteppingSleeper sleeper;
    SettingsStore settings;
    // Messages per store transaction of the engines built from now on.
    int saveChunkSize = 3;
    // The reconciliation listing cap of the engines built from now on.
    int reconciliationListingCap = AccountReconciliation::maxListing;
    // Runs before every write of the sync records.
    std::function<void()> beforeStateSave;
    // The user's categories the engines ask for: "Work", "News" and "Bills".
    QList<EmailCategory> userCategories;
    QList<EmailAccount> refreshedAccounts;

private:
    std::unique_ptr<BackgroundSyncService> m_engine;
};

} // namespace qm::test
