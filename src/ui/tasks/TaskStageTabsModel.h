#pragma once

#include "models/TaskStage.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class TaskState;

// The task list's stage tabs: All, then Inbox, Next, Waiting and Someday
// (done tasks are listed only under All), each with its count. All counts
// every task of every account; a stage counts the tasks of that stage under
// the account filter, whatever the search shows. Choosing a tab writes the
// stage filter of the state and nothing else. The five rows never change;
// a change of the tasks or filters is a data change of the rows concerned.
class TaskStageTabsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the task list")

public:
    enum Role { LabelRole = Qt::UserRole, SymbolRole, CountRole, IsSelectedRole };

    explicit TaskStageTabsModel(TaskState& tasks, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The stage of a tab row; none for All.
    [[nodiscard]] static std::optional<TaskStage> stageAt(int row);
    [[nodiscard]] int countForStage(TaskStage stage) const;
    // Makes the tab of `row` the chosen one.
    Q_INVOKABLE void choose(int row);

private:
    struct Tab
    {
        int count = 0;
        bool isSelected = false;

        friend bool operator==(const Tab&, const Tab&) = default;
    };

    [[nodiscard]] Tab tabAt(int row) const;
    void update();

    TaskState& m_tasks;
    QList<Tab> m_tabs;
};

} // namespace qm
