/*
 * Turns one task into the plain data of its context menu: forTask copies what the menu needs out
 * of the task, and toVariant repackages the result as nested maps and lists that QML can read. The
 * menu keeps no link to the task, so it shows the task as it stood at the call.
 */
#include "ui/tasks/TaskListMenu.h"

#include "models/TaskPriority.h"
#include "models/TaskStage.h"

#include <QVariantList>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QVariantList listMenuItemsToVariant(const QList<TaskListMenu::Item>& items)
{
    QVariantList list;
    for (const TaskListMenu::Item& item : items) {
        list.append(QVariantMap{{u"title"_s, item.title},
                                {u"symbol"_s, item.symbol},
                                {u"value"_s, item.value},
                                {u"isCurrent"_s, item.isCurrent}});
    }
    return list;
}

} // namespace

TaskListMenu TaskListMenu::forTask(const EmailTask& task)
{
    TaskListMenu menu;
    for (const TaskStage stage :
         {TaskStage::inbox, TaskStage::next, TaskStage::waiting, TaskStage::someday, TaskStage::done}) {
        // The task's own stage is left out rather than marked: a waiting task gets inbox, next,
        // someday and done, in that order, with isCurrent left false.
        if (stage != task.stage)
            menu.moveTargets.append({displayName(stage), icon(stage), intValue(stage)});
    }
    for (const TaskPriority priority : allTaskPriorities)
        menu.priorities.append({displayName(priority), icon(priority), rawValue(priority), priority == task.priority});
    // The values run from 0 for today to 3 for clear, the same numbering that
    // TaskListViewModel::updateDueDate accepts as its choice.
    menu.dueDates = {{u"Today"_s, {}, int(DueDateChoice::today)},
                     {u"Tomorrow"_s, {}, int(DueDateChoice::tomorrow)},
                     {u"Next Week"_s, {}, int(DueDateChoice::nextWeek)}};
    if (task.dueDate)
        menu.dueDates.append({u"Clear Due Date"_s, {}, int(DueDateChoice::clear)});
    menu.canComplete = task.stage != TaskStage::done;
    menu.canDismiss = task.isAIDetected;
    return menu;
}

QVariantMap TaskListMenu::toVariant() const
{
    return {{u"moveTargets"_s, listMenuItemsToVariant(moveTargets)},
            {u"priorities"_s, listMenuItemsToVariant(priorities)},
            {u"dueDates"_s, listMenuItemsToVariant(dueDates)},
            {u"canComplete"_s, canComplete},
            {u"canDismiss"_s, canDismiss},
            {u"dismissHelp"_s, dismissHelp.toString()}};
}

} // namespace qm
