#pragma once

#include "fakes/FakeGeminiServer.h"
#include "fakes/FakeNetworkMonitor.h"
#include "fakes/FakeOllamaServer.h"
#include "fakes/MailServiceRig.h"
#include "log/LogCapture.h"
#include "platform/MachineStateTree.h"
#include "state/AccountsRig.h"
#include "sync/ScriptedSyncEngine.h"

#include "platform/SystemStateMonitor.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "state/accounts/AuthErrorTriage.h"
#include "state/sync/BackgroundCategorisation.h"
#include "state/sync/BackgroundSyncPasses.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/sync/ProgressiveImport.h"
#include "state/tasks/TaskService.h"

#include <memory>

namespace qm::test {

// The state's background operations over fakes: the providers and the mail
// service of MailServiceRig (whole days in UTC), the local and cloud models
// on their fakes, the state, store file and settings document of a started
// program (AccountsRig, whose clock the operations share), a calm machine
// running Ollama under a fake root, a network the test drives, and a
// scripted sync engine that `hasEngine` false takes away
// (and `engineOverride` replaces). The state holds
// the categories "Work", "News" and "Bills" and talks to both model fakes.
struct BackgroundRig
{
    BackgroundRig();
    ~BackgroundRig();

    [[nodiscard]] AppState& state() { return program.state(); }
    [[nodiscard]] DatabaseService& db() { return program.database; }
    [[nodiscard]] QDateTime now() const { return program.clock.now(); }

    // Stores the messages and loads them, newest first, as a reload would.
    void storeAndLoad(const QList<Email>& emails);
    // A message of `account` received `minutesAgo` before now, without a category.
    [[nodiscard]] Email email(const QString& id, const EmailAccount& account, int minutesAgo = 60) const;
    [[nodiscard]] std::optional<Email> loaded(const QString& id, const QUuid& accountId) const;
    [[nodiscard]] std::optional<Email> stored(const QString& id, const QUuid& accountId);

    // Builds the operations anew (the old ones go first): after changing
    // `hasEngine`, or to stand for a state destroyed and rebuilt.
    void rebuildOperations();
    void destroyOperations();

    MailServiceRig provider;
    FakeOllamaServer ollama;
    FakeGeminiServer gemini;
    AccountsRig program{true, gemini.endpoint()};
    FakeNetworkMonitor network;
    MachineStateTree machine;
    SystemStateMonitor monitor{network, machine.root()};
    NewsletterSenderDatabaseService newsletterStore{program.database, program.clock.clock()};
    NewsletterSenderScan newsletterScan;
    TaskService taskService{program.taskStore, program.database, provider.service, program.refreshTokens,
                            program.clock.clock()};
    AuthErrorTriage triage;
    ScriptedSyncEngine engine;
    bool hasEngine = true;
    // When set, the operations work with this engine instead.
    SyncEngine* engineOverride = nullptr;
    std::unique_ptr<DurableCategoryWriteBack> writeBack;
    std::unique_ptr<BackgroundCategorisation> categorisation;
    std::unique_ptr<ProgressiveImport> import;
    std::unique_ptr<BackgroundSyncPasses> passes;
    LogCapture log;
};

} // namespace qm::test
