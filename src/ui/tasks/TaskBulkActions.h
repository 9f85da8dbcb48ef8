#pragma once

#include "models/EmailTask.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AccountsState;
class AppContext;
class BackgroundReassessment;
class BulkOperationService;
class DatabaseService;
class EmailRecategorisation;
class MailState;
class Preferences;
class ProcessingState;
class TaskSelectionModel;
class TaskService;
class TaskState;
struct BulkActionResult;
struct Email;

// The tasks tab's four actions on its selection: delete the tasks, move
// their messages to another category, have the model look at the messages
// again, and move the messages to spam. Also the texts of their
// confirmations, which follow the selection.
//
// The selected tasks are those of the task part whose ids are selected, in
// the part's order; selected ids that no task has are passed over, but the
// counts in the texts are those of the selection. A task's message is the
// loaded one with its (id, account).
//
// Delete, recategorise and spam run on: the selection is cleared when a run
// ends (delete also drops the range anchor), and `runFinished` follows. A
// run that finds no task leaves the selection alone, except delete. A run
// outlives this object; it then only does its work. Main thread only.
class TaskBulkActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the tasks tab")
    Q_PROPERTY(int selectionSize READ selectionSize NOTIFY textsChanged)
    Q_PROPERTY(bool hasAIDetectedTasksInSelection READ hasAIDetectedTasksInSelection NOTIFY textsChanged)
    Q_PROPERTY(int aiDetectedTaskCount READ aiDetectedTaskCount NOTIFY textsChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY textsChanged)
    // The "Delete Tasks" alert's buttons in order, each {text, role}; role
    // is "destructive" or "cancel".
    Q_PROPERTY(QVariantList deleteButtons READ deleteButtons NOTIFY textsChanged)
    Q_PROPERTY(QString reassessMessage READ reassessMessage NOTIFY textsChanged)
    Q_PROPERTY(QString spamMessage READ spamMessage NOTIFY textsChanged)
    // The learning choice of the last delete alert, read by its whole run.
    Q_PROPERTY(
        bool bulkDeleteLearnFromDismissal READ bulkDeleteLearnFromDismissal NOTIFY bulkDeleteLearnFromDismissalChanged)

public:
    struct Dependencies
    {
        TaskState& tasks;
        MailState& mail;
        AccountsState& accounts;
        ProcessingState& processing;
        Preferences& preferences;
        TaskService& taskService;
        // Moves the messages to spam and stores renewed accounts.
        BulkOperationService& bulk;
        DatabaseService& database;
        // The user's move of one message to a category.
        EmailRecategorisation& recategorisation;
        BackgroundReassessment& reassessment;
    };

    [[nodiscard]] static Dependencies dependenciesOf(const AppContext& context);

    TaskBulkActions(Dependencies dependencies, TaskSelectionModel& selection, QObject* parent = nullptr);

    [[nodiscard]] int selectionSize() const;
    [[nodiscard]] bool hasAIDetectedTasksInSelection() const { return aiDetectedTaskCount() > 0; }
    [[nodiscard]] int aiDetectedTaskCount() const;
    [[nodiscard]] QString deleteMessage() const;
    [[nodiscard]] QVariantList deleteButtons() const;
    [[nodiscard]] QString reassessMessage() const;
    [[nodiscard]] QString spamMessage() const;
    [[nodiscard]] bool bulkDeleteLearnFromDismissal() const { return m_learnFromDismissal; }

    // A button of the "Delete Tasks" alert, by its place in `deleteButtons`:
    // the delete buttons start the run with their learning choice, Cancel
    // does nothing.
    Q_INVOKABLE void answerDeleteAlert(int button);
    // Deletes the selected tasks, learning from those the model proposed
    // when `learn`; the store deletes them on a worker, each on its own, and
    // the tasks leave the board together. Then a summary of the failures.
    Q_INVOKABLE void performBulkDelete(bool learn);
    // The user's move of each selected task's message to `category`, one
    // after the other; a task without a message is passed over.
    Q_INVOKABLE void bulkRecategorize(const QString& category);
    // Queues the selected tasks' messages for the model; at once.
    Q_INVOKABLE void bulkReassess();
    // Moves the selected tasks' messages to spam in one bulk run, then drops
    // the moved messages and their tasks. A task without a message fails.
    Q_INVOKABLE void bulkMarkAsSpam();

    // Logs a full success; otherwise raises the error alert's text.
    // `action` is a verb in its base form ("delete", "mark as spam"),
    // `itemName` a singular noun.
    void showBulkActionSummary(int successes, int failures, const QString& action, const QString& itemName);

Q_SIGNALS:
    void textsChanged();
    void bulkDeleteLearnFromDismissalChanged();
    // The "Error" alert is to show `text`.
    void errorAlertRaised(const QString& text);
    // A delete, recategorise or spam run ended, the selection cleared.
    void runFinished();

private:
    struct SelectedTask;
    struct SpamBatch;

    // In the board's order.
    [[nodiscard]] QList<SelectedTask> selectedTasks() const;
    [[nodiscard]] QCoro::Task<void> runBulkDelete(QList<SelectedTask> tasks, bool learn);
    // Deletes the tasks on a worker connection of the store, learning from
    // them when `learn`; they leave the board in one change. Logs and
    // returns the failures, every task failed when there is no store.
    [[nodiscard]] static QCoro::Task<QHash<QUuid, QString>> deleteTasks(Dependencies deps, QList<QUuid> ids,
                                                                        bool learn);
    [[nodiscard]] QCoro::Task<void> runBulkSpam(SpamBatch batch);
    // Once `before` has ended, deletes the moved messages' tasks and rows on
    // a worker connection of the store; their tasks leave the board in one
    // change, the messages the mail in another.
    [[nodiscard]] static QCoro::Task<void> dropMovedMessages(QCoro::Task<void> before, Dependencies deps,
                                                             QHash<EmailKey, QUuid> taskIdsByKey,
                                                             QList<EmailKey> moved);
    [[nodiscard]] static QCoro::Task<void> nothingToDrop();
    void reportSpam(int successes, int failures, const BulkActionResult& result);
    [[nodiscard]] bool pendingSpamOperationCovers(const QStringList& failedIds) const;
    // Clears the selected ids and the last choice, and with `anchor` the range anchor.
    void clearSelection(bool anchor);

    Dependencies m_deps;
    QPointer<TaskSelectionModel> m_selection;
    bool m_learnFromDismissal = false;
};

} // namespace qm
