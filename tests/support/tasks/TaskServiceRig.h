#pragma once

#include "fakes/MailServiceRig.h"
#include "store/StoreFixture.h"

#include "platform/SettingsStore.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/LoadedMail.h"
#include "state/settings/Preferences.h"
#include "state/ProcessingState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"

#include <QJsonObject>

namespace qm::test {

// Loaded mail kept in a plain list.
class MemoryMail : public LoadedMail
{
public:
    [[nodiscard]] const EmailList& emails() const override { return m_emails; }
    bool updateEmail(const Email& email) override;
    void setEmails(EmailList emails) { m_emails = std::move(emails); }

private:
    EmailList m_emails;
};

// A task service over the real task store on a SQLite file, the parts of
// the state it works on (settings in memory), and the providers' mail on
// their fakes (MailServiceRig). One clock, the store's, for the store, the
// state and the service.
struct TaskServiceRig
{
    // `identityEndpoints`: where token renewal goes; the fake identity
    // platform by default. `sealBodies`: message bodies sealed under a real
    // master key (see StoreFixture).
    explicit TaskServiceRig(std::optional<Endpoints> identityEndpoints = std::nullopt, bool sealBodies = false,
                            std::chrono::milliseconds requestTimeout = std::chrono::seconds(60));
    // Ends what is still pending (PendingWork) while every part exists.
    ~TaskServiceRig();

    // Makes the store refuse `event` ("INSERT", "UPDATE" or "DELETE") on the
    // task rows for which `condition` (SQL over NEW or OLD) holds.
    void refuseTaskRows(const QString& event, const QString& condition);
    // A task for the message, stored and in memory.
    EmailTask addTask(const Email& email, bool isAIDetected = true);

    // Every task as JSON, in order of id: the store's and memory's.
    [[nodiscard]] QList<QJsonObject> storedTasks();
    [[nodiscard]] QList<QJsonObject> tasksInMemory() const;

    StoreFixture store;
    TaskDatabaseService taskStore;
    MailServiceRig providers;
    SettingsStore settings;
    GeminiQuotaService quota;
    Endpoints endpoints;
    Preferences preferences;
    TaskState tasks;
    AccountsState accounts;
    ProcessingState processing;
    RefreshTokenPersistence refreshTokens;
    MemoryMail mail;
    TaskService service;
};

} // namespace qm::test
