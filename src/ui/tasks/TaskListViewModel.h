#pragma once

#include "ui/tasks/TaskCardHost.h"
#include "ui/tasks/TaskListMenu.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>

Q_MOC_INCLUDE("ui/tasks/TaskRowsModel.h")
Q_MOC_INCLUDE("ui/tasks/TaskSelectionModel.h")
Q_MOC_INCLUDE("ui/tasks/TaskStageTabsModel.h")

namespace qm {

class MessageLabels;
class MessageActions;
class TaskRowsModel;
class TaskSelectionModel;
class TaskStageTabsModel;

// The task list: the tasks of the tab's account and stage filters, narrowed
// by the search text and sorted by the user's order, one row per task known
// by its id. A change of one task is a change of its row, never a reset, so
// a card keeps its pending click. Deleting a task the model proposed asks
// the user (or not) as the dismiss-learning preference says; label edits go
// to the task's own message, found by id and account.
//
// The row menu and the keys act on one task: the row's, or the focused one
// while it is visible. The keys change the tab's selection model, which the
// tab sets; without one they do nothing. A due date chosen from the menu is
// the end of that local day, so a task due today is not overdue before
// midnight.
class TaskListViewModel : public TaskCardHost
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::TaskRowsModel* rows READ rows CONSTANT)
    Q_PROPERTY(qm::TaskStageTabsModel* stageTabs READ stageTabs CONSTANT)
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
        MessageActions& actions;
        // Whose calendar days the menu's due dates are counted in.
        QTimeZone timeZone = QTimeZone::systemTimeZone();
    };

    // Over the screens' application context, with the real wait.
    explicit TaskListViewModel(QObject* parent = nullptr);
    TaskListViewModel(ListDependencies dependencies, QObject* parent = nullptr);
    ~TaskListViewModel() override;

    [[nodiscard]] TaskRowsModel* rows() const { return m_rows; }
    [[nodiscard]] TaskStageTabsModel* stageTabs() const { return m_stageTabs; }
    // The tab's selection, which the keys change; none turns the keys off.
    Q_INVOKABLE void setSelection(qm::TaskSelectionModel* selection);
    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    // Shown anew: no search text and no deletion waiting for its answer.
    void startAfresh();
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

    // The row menu of the task, as TaskListMenu::toVariant; empty for an unknown id.
    Q_INVOKABLE QVariantMap rowMenu(const QString& taskId) const;
    // The row menu's commands besides the host's move and completion. A
    // refused change is logged and changes nothing.
    Q_INVOKABLE void updatePriority(const QString& taskId, int priority);
    // `choice` is a TaskListMenu::DueDateChoice.
    Q_INVOKABLE void updateDueDate(const QString& taskId, int choice);
    // The due date a choice stores at the present moment: the end of today,
    // of tomorrow or of the same day next week; none clears it.
    [[nodiscard]] std::optional<QDateTime> dueDateFor(TaskListMenu::DueDateChoice choice) const;

    // The keys. Each acts on the visible tasks, and on the focused task only
    // while it is visible.
    Q_INVOKABLE void handleArrowKeyNavigation(bool down, bool shift);
    // Space: the focused task's membership flips; focus and anchors stay.
    Q_INVOKABLE void toggleFocusedSelection();
    // Escape, Ctrl+D: nothing selected, no anchors; the focus stays.
    Q_INVOKABLE void clearAllSelectionState();
    // Ctrl+A: exactly the visible, searched tasks, without anchors.
    Q_INVOKABLE void selectAll();
    // Return: the tab's details of the focused task.
    Q_INVOKABLE void openFocusedDetails();
    // Ctrl+L: the label editor of the focused task's message, when loaded.
    Q_INVOKABLE void editFocusedLabels();
    // Ctrl+R: flips the read state of the focused task's message, when loaded.
    Q_INVOKABLE void toggleFocusedRead();

    // Filters and sorts again; what every change of the tasks, filters, order or search runs.
    void refresh();

Q_SIGNALS:
    void searchTextChanged();
    void emptyStateChanged();
    void showingDismissLearningDialogChanged();
    void editLabelsRequested(const QString& emailId, const QString& accountId);
    // The focus moved to the task of this row: the view brings it to the centre.
    void scrollToRow(int row);

protected:
    [[nodiscard]] QList<EmailTask> rangeFor(const EmailTask& task) const override;
    void cardsChanged() override;

private:
    void deleteWithLearning(const QUuid& id, bool learn);
    void setPendingDeletion(const std::optional<QUuid>& id);
    [[nodiscard]] std::optional<EmailTask> focusedVisibleTask() const;
    void takeSelection();
    void followFocus();
    [[nodiscard]] QCoro::Task<void> runToggleRead(Email email);

    MessageLabels& m_labels;
    MessageActions& m_actions;
    QTimeZone m_timeZone;
    TaskRowsModel* m_rows = nullptr;
    TaskStageTabsModel* m_stageTabs = nullptr;
    QPointer<TaskSelectionModel> m_selection;
    std::optional<QUuid> m_followedFocus;
    QString m_searchText;
    std::optional<QUuid> m_pendingDeletion;
};

} // namespace qm
