#pragma once

#include "models/BulkEmailAction.h"
#include "models/Email.h"

#include <QList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>

namespace qm {

struct BulkOperation;
class BulkOperationDatabaseService;
class BulkOperationService;
class DatabaseService;
class MailState;
class ProcessingState;
class TaskService;
class TaskState;

// The user's resume of an interrupted bulk run, from the banner or the
// history list, and the launch listing of such runs: the run goes on through
// the bulk operation service, and the loaded mail follows each of its
// answered batches, as during a run started from the email list, and every
// message a mailbox says it already took. Messages that an archive, spam or
// delete took leave the list, the caches and the store; an archived
// message's task keeps the message's subject and sender, the others' tasks
// go. A mark read or unread changes the loaded messages and the stored read
// state. Main thread.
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
        ProcessingState& processing;
    };

    BulkOperationResume(Services services, Parts parts);

    // Completes when the run has ended or been put off. Never throws.
    [[nodiscard]] QCoro::Task<void> resume(QUuid id);

    // At launch: offers the runs a quit or a kill cut off for resume, then,
    // without waiting, asks the mailboxes what became of each one's request
    // that was cut off before its answer.
    void listAtLaunch();

private:
    // Has the loaded mail, the store and the tasks take over messages done.
    [[nodiscard]] std::function<void(const QList<Email>&)> applying(BulkEmailAction action);
    void apply(BulkEmailAction action, const QList<Email>& done);
    void removeFromMailbox(BulkEmailAction action, const QList<Email>& done);
    void changeReadState(bool isRead, const QList<Email>& done);

    Services m_services;
    Parts m_parts;
};

} // namespace qm
