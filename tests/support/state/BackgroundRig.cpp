#include "state/BackgroundRig.h"

#include "platform/PendingWork.h"

#include "state/MailSamples.h"

#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"

namespace qm::test {

using namespace Qt::StringLiterals;

BackgroundRig::BackgroundRig()
    : newsletterScan(*program.state().mail(), *program.state().preferences(), newsletterStore)
    , triage(*program.state().processing())
{
    network.start();
    machine.addProcess(4242, u"ollama"_s);
    Preferences& preferences = *state().preferences();
    preferences.setCategories(sampleCategories({u"Work"_s, u"News"_s, u"Bills"_s}));
    preferences.setOllamaBaseURL(ollama.baseURL());
    preferences.setCachedGeminiAPIKey(u"gemini-key"_s);
    ollama.setGenerateReply(u"News"_s);
    gemini.setReply(u"News"_s);
    rebuildOperations();
}

BackgroundRig::~BackgroundRig()
{
    PendingWork::finishAll();
    destroyOperations();
}

void BackgroundRig::destroyOperations()
{
    passes.reset();
    import.reset();
    categorisation.reset();
    writeBack.reset();
}

void BackgroundRig::rebuildOperations()
{
    destroyOperations();
    SyncEngineLookup lookup = [this]() -> SyncEngine* {
        if (engineOverride)
            return engineOverride;
        return hasEngine ? &engine : nullptr;
    };
    const Clock clock = program.clock.clock();
    writeBack = std::make_unique<DurableCategoryWriteBack>(provider.service, program.database, clock);
    QObject::connect(writeBack.get(), &DurableCategoryWriteBack::failingWritesChanged, state().processing(),
                     &ProcessingState::setFailingWritesOf);
    categorisation = std::make_unique<BackgroundCategorisation>(
        state(), BackgroundCategorisation::Services{*writeBack, program.database, program.refreshTokens, monitor,
                                                    lookup, clock});
    import = std::make_unique<ProgressiveImport>(
        state(),
        ProgressiveImport::Services{provider.service, program.database, program.refreshTokens, network, clock});
    passes = std::make_unique<BackgroundSyncPasses>(
        state(),
        BackgroundSyncPasses::Services{taskService, newsletterScan, triage, *categorisation, *import, lookup, clock});
}

void BackgroundRig::storeAndLoad(const QList<Email>& emails)
{
    QSet<QUuid> accounts;
    for (const EmailAccount& account : state().accounts()->accounts())
        accounts.insert(account.id);
    for (const Email& email : emails)
        accounts.insert(email.providerAccountId);
    program.database.setActiveAccountIds(accounts);
    program.database.saveBatch(emails);
    QList<Email> sorted = emails;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Email& a, const Email& b) { return a.receivedDate > b.receivedDate; });
    state().mail()->setEmails(sorted);
}

Email BackgroundRig::email(const QString& id, const EmailAccount& account, int minutesAgo) const
{
    Email email;
    email.id = id;
    email.providerAccountId = account.id;
    email.subject = u"Subject of "_s + id;
    email.from.address = u"sender@shop.com"_s;
    email.receivedDate = now().addSecs(-60 * minutesAgo);
    email.inInbox = true;
    return email;
}

std::optional<Email> BackgroundRig::loaded(const QString& id, const QUuid& accountId) const
{
    const MailState& mail = *program.appState->mail();
    const qsizetype index = mail.indexOf(id, accountId);
    return index < 0 ? std::nullopt : std::optional<Email>(mail.emails().at(index));
}

std::optional<Email> BackgroundRig::stored(const QString& id, const QUuid& accountId)
{
    for (const Email& row : program.database.fetchEmails(accountId, now().addYears(-5), now().addYears(1))) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

} // namespace qm::test
