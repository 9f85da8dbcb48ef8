#pragma once

#include "models/EmailTask.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace qm {

// The context menu of one row of the task list, built afresh from the row's
// task each time it opens: "Move to..." the four other stages, "Priority"
// with the current one marked, "Due Date" (with "Clear Due Date" only when
// the task has one), "Complete" unless done, "Not a Task (Learn)" for a task
// the model proposed, and "Delete Task".
struct TaskListMenu
{
    // The "Due Date" submenu's choices, in menu order.
    enum class DueDateChoice { today, tomorrow, nextWeek, clear };

    struct Item
    {
        QString title;
        QString symbol;
        // The stage or priority number, or the due-date choice.
        int value = 0;
        bool isCurrent = false;

        friend bool operator==(const Item&, const Item&) = default;
    };

    static constexpr QStringView dismissHelp =
        u"Remove this task and teach the AI not to flag similar emails as actionable";

    [[nodiscard]] static TaskListMenu forTask(const EmailTask& task);

    // For QML: {moveTargets, priorities, dueDates: [{title, symbol, value,
    // isCurrent}], canComplete, canDismiss, dismissHelp}. A due-date list
    // that ends in "Clear Due Date" has a divider before it.
    [[nodiscard]] QVariantMap toVariant() const;

    QList<Item> moveTargets;
    QList<Item> priorities;
    QList<Item> dueDates;
    bool canComplete = false;
    bool canDismiss = false;
};

} // namespace qm
