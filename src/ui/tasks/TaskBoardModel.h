#pragma once

#include "services/tasks/TaskSorter.h"
#include "ui/tasks/TaskBoardGrouping.h"
#include "ui/tasks/TaskCardHost.h"

#include <array>

Q_MOC_INCLUDE("ui/tasks/TaskRowsModel.h")

namespace qm {

class TaskRowsModel;

// The task board: one column of cards per stage, grouped from the state's
// tasks under the tab's account filter and sorted per stage by the user's
// order, once per change of the tasks, the filter or the order. The Done
// column starts closed. A task changes stage only through its context menu,
// and every change goes through the task service; a refused one is logged
// and the task stays where it was.
class TaskBoardModel : public TaskCardHost
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showDoneColumn READ showDoneColumn WRITE setShowDoneColumn NOTIFY showDoneColumnChanged)
    Q_PROPERTY(int doneCount READ doneCount NOTIFY doneCountChanged)

public:
    // Over the screens' application context, with the real wait.
    explicit TaskBoardModel(QObject* parent = nullptr);
    TaskBoardModel(Dependencies dependencies, QObject* parent = nullptr);
    ~TaskBoardModel() override;

    // The column of a stage (its number, 0 to 4).
    Q_INVOKABLE qm::TaskRowsModel* column(int stage) const;
    [[nodiscard]] TaskRowsModel* column(TaskStage stage) const { return column(intValue(stage)); }
    [[nodiscard]] bool showDoneColumn() const { return m_showDoneColumn; }
    void setShowDoneColumn(bool show);
    [[nodiscard]] int doneCount() const;

    // Deletes without teaching the model, and without asking.
    Q_INVOKABLE void deleteTask(const QString& taskId);

    // Groups the tasks again; what every change of the tasks, the filter or the order runs.
    void regroup();

Q_SIGNALS:
    void showDoneColumnChanged();
    void doneCountChanged();

protected:
    [[nodiscard]] QList<EmailTask> rangeFor(const EmailTask& task) const override;
    void cardsChanged() override;

private:
    TaskSorter m_sorter;
    std::array<TaskRowsModel*, 5> m_columns{};
    bool m_showDoneColumn = false;
};

} // namespace qm
