#pragma once

#include "ui/tasks/TaskCardHost.h"

#include <QString>
#include <QStringList>

Q_MOC_INCLUDE("ui/tasks/TaskRowsModel.h")

namespace qm {

class MessageLabels;
class TaskRowsModel;

// The task list: the tasks of the tab's account and stage filters, narrowed
// by the search text and sorted by the user's order, one row per task known
// by its id. A change of one task is a change of its row, never a reset, so
// a card keeps its pending click. Deleting a task the model proposed asks
// the user (or not) as the dismiss-learning preference says; label edits go
// to the task's own message, found by id and account.
class TaskListViewModel : public TaskCardHost
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::TaskRowsModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString emptyStateMessage READ emptyStateMessage NOTIFY emptyStateChanged)
    Q_PROPERTY(bool hasNoTasks READ hasNoTasks NOTIFY emptyStateChanged)
    Q_PROPERTY(
        bool showingDismissLearningDialog READ showingDismissLearningDialog NOTIFY showingDismissLearningDialogChanged)

public:
    struct ListDependencies
    {
        Dependencies host;
        MessageLabels& labels;
    };

    // Over the screens' application context, with the real wait.
    explicit TaskListViewModel(QObject* parent = nullptr);
    TaskListViewModel(ListDependencies dependencies, QObject* parent = nullptr);
    ~TaskListViewModel() override;

    [[nodiscard]] TaskRowsModel* rows() const { return m_rows; }
    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    // The visible tasks, in display order.
    [[nodiscard]] QList<EmailTask> filteredTasks() const;

    // What the empty list says: no tasks at all, none matching, none in the stage.
    [[nodiscard]] QString emptyStateMessage() const;
    [[nodiscard]] bool hasNoTasks() const;

    // "Delete Task" of a row.
    Q_INVOKABLE void deleteTaskRequested(const QString& taskId);
    [[nodiscard]] bool showingDismissLearningDialog() const { return m_pendingDeletion.has_value(); }
    // The dismiss-learning alert's buttons: 0 "Delete & Learn", 1 "Delete Only", 2 "Cancel".
    Q_INVOKABLE void answerDismissLearning(int button);

    // Asks for the label editor of the task's message; false when it is not loaded.
    Q_INVOKABLE bool editLabels(const QString& taskId);
    // The editor's choice for the message (id, account): labels by raw text, custom labels by id.
    Q_INVOKABLE void applyLabels(const QString& emailId, const QString& accountId, const QStringList& labels,
                                 const QStringList& customLabelIds);

    // Filters and sorts again; what every change of the tasks, filters, order or search runs.
    void refresh();

Q_SIGNALS:
    void searchTextChanged();
    void emptyStateChanged();
    void showingDismissLearningDialogChanged();
    void editLabelsRequested(const QString& emailId, const QString& accountId);

protected:
    [[nodiscard]] QList<EmailTask> rangeFor(const EmailTask& task) const override;
    void cardsChanged() override;

private:
    void deleteWithLearning(const QUuid& id, bool learn);
    void setPendingDeletion(const std::optional<QUuid>& id);

    MessageLabels& m_labels;
    TaskRowsModel* m_rows = nullptr;
    QString m_searchText;
    std::optional<QUuid> m_pendingDeletion;
};

} // namespace qm
