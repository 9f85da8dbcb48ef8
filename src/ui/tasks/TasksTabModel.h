#pragma once

#include "models/TaskStage.h"
#include "ui/tasks/TaskBulkActions.h"
#include "ui/tasks/TaskCardHost.h"
#include "ui/tasks/TaskListViewModel.h"
#include "ui/tasks/TaskSelectionModel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("ui/tasks/TaskBoardModel.h")

namespace qm {

class TaskBoardModel;

// The tasks tab: the header's sort order (stored at once) and presentation
// (the board first, never stored), the counts per stage, the selection the
// board and the list share, the toolbar shown while something is selected,
// the task whose editor is open, and the bulk actions on the selection.
// Main thread only.
class TasksTabModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::TaskBoardModel* board READ board CONSTANT)
    Q_PROPERTY(qm::TaskListViewModel* list READ list CONSTANT)
    Q_PROPERTY(qm::TaskBulkActions* actions READ actions CONSTANT)
    Q_PROPERTY(int viewMode READ viewModeIndex WRITE setViewModeIndex NOTIFY viewModeChanged)
    Q_PROPERTY(QVariantList viewModes READ viewModes CONSTANT)
    Q_PROPERTY(QStringList sortTitles READ sortTitles CONSTANT)
    Q_PROPERTY(int sortIndex READ sortIndex WRITE setSortIndex NOTIFY sortIndexChanged)
    Q_PROPERTY(bool hasTasks READ hasTasks NOTIFY countsChanged)
    Q_PROPERTY(QVariantList stageCounts READ stageCounts NOTIFY countsChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged)
    Q_PROPERTY(QStringList toolbarActions READ toolbarActions CONSTANT)
    Q_PROPERTY(QString detailTaskId READ detailTaskId NOTIFY detailTaskIdChanged)

public:
    enum class TaskViewMode { list, kanban };
    Q_ENUM(TaskViewMode)

    struct Dependencies
    {
        // The board takes the list's host dependencies.
        TaskListViewModel::ListDependencies list;
        TaskBulkActions::Dependencies bulk;
        // The clock of double presses, in seconds; the email list's when empty.
        TaskSelectionModel::MonotonicClock monotonicClock;
    };

    // Over the screens' application context, with the real waits.
    explicit TasksTabModel(QObject* parent = nullptr);
    TasksTabModel(Dependencies dependencies, QObject* parent = nullptr);
    ~TasksTabModel() override;

    [[nodiscard]] TaskBoardModel* board() const { return m_board; }
    [[nodiscard]] TaskListViewModel* list() const { return m_list; }
    [[nodiscard]] TaskBulkActions* actions() const { return m_actions; }
    [[nodiscard]] TaskSelectionModel& selection() { return m_selection; }

    [[nodiscard]] TaskViewMode viewMode() const { return m_viewMode; }
    [[nodiscard]] int viewModeIndex() const { return static_cast<int>(m_viewMode); }
    void setViewModeIndex(int index);
    // The "View" picker's segments: {title, symbol} per mode, in order.
    [[nodiscard]] static QVariantList viewModes();

    [[nodiscard]] static QStringList sortTitles();
    [[nodiscard]] int sortIndex() const;
    // Stores the order at once; both presentations follow it.
    void setSortIndex(int index);

    // The tasks of `stage` under the account filter; the list's stage tab and search play no part.
    [[nodiscard]] int countForStage(TaskStage stage) const;
    [[nodiscard]] bool hasTasks() const;
    // {stage, count} for Inbox, Next, Waiting and Someday under the account
    // filter, then Done over every account.
    [[nodiscard]] QVariantList stageCounts() const;

    [[nodiscard]] int selectedCount() const { return static_cast<int>(m_selection.selectedTaskIds().size()); }
    // The toolbar's six actions (raw values), in its order.
    [[nodiscard]] static QStringList toolbarActions();
    // Select All and Deselect act here; every other action asks the tab for its dialog.
    Q_INVOKABLE void triggerToolbarAction(const QString& action);

    [[nodiscard]] const QString& detailTaskId() const { return m_detailTaskId; }
    // The editor sheet has closed.
    Q_INVOKABLE void closeDetails();

Q_SIGNALS:
    void viewModeChanged();
    void sortIndexChanged();
    void countsChanged();
    void selectedCountChanged();
    void detailTaskIdChanged();
    // The toolbar asks for the dialog of `action` ("moveToCategory", "reassess", "markSpam", "delete").
    void dialogRequested(const QString& action);

private:
    void wireHost(TaskCardHost& host);
    void pushSelection();
    void setDetailTaskId(const QString& id);

    AppState& m_state;
    TaskSelectionModel m_selection;
    TaskBoardModel* m_board = nullptr;
    TaskListViewModel* m_list = nullptr;
    TaskBulkActions* m_actions = nullptr;
    TaskViewMode m_viewMode = TaskViewMode::kanban;
    QString m_detailTaskId;
    int m_selectedCount = 0;
};

} // namespace qm
