#pragma once

#include "models/BulkEmailAction.h"
#include "models/Email.h"

#include <QList>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace qm {

struct BulkOperation;
class BulkOperationDatabaseService;
class BulkOperationService;
class DatabaseService;
class MailState;
class TaskService;
class TaskState;

// The user's resume of an interrupted bulk run, from the banner or the
// history list: the run goes on through the bulk operation service, and the
// loaded mail follows each of its answered batches, as during a run started
// from the email list. Messages that an archive, spam or delete took leave
// the list, the caches and the store; an archived message's task keeps the
// message's subject and sender, the others' tasks go. A mark read or unread
// changes the loaded messages and the stored read state. Main thread.
class BulkOperationResume
{
public:
    struct Services
    {
        BulkOperationService& bulk;
        BulkOperationDatabaseService& records;
        TaskService& taskService;
        DatabaseService& database;
    };
    struct Parts
    {
        MailState& mail;
        TaskState& tasks;
    };

    BulkOperationResume(Services services, Parts parts);

    // Completes when the run has ended or been put off. Never throws.
    [[nodiscard]] QCoro::Task<void> resume(QUuid id);

private:
    void apply(BulkEmailAction action, const QList<Email>& done);
    void removeFromMailbox(BulkEmailAction action, const QList<Email>& done);
    void changeReadState(bool isRead, const QList<Email>& done);

    Services m_services;
    Parts m_parts;
};

} // namespace qm
