/*
 * Builds the context menu of a task card as plain data and turns it into maps that QML can read.
 * boardMenuEntries decides from the stage and the AI flag which entries appear and in what order;
 * menuEntriesToVariant then flattens them, with actionName supplying the string for each action.
 * Neither keeps state, so the same arguments give an equal menu.
 */
#include "ui/tasks/TaskMenuEntries.h"

#include "models/EnumTraits.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString actionName(TaskMenuEntry::Action action)
{
    switch (action) {
    case TaskMenuEntry::Action::move:
        return u"move"_s;
    case TaskMenuEntry::Action::complete:
        return u"complete"_s;
    case TaskMenuEntry::Action::dismiss:
        return u"dismiss"_s;
    case TaskMenuEntry::Action::remove:
        // The string differs from the enumerator here: QML has to match "delete", not "remove".
        return u"delete"_s;
    case TaskMenuEntry::Action::separator:
        return u"separator"_s;
    }
    return {};
}

} // namespace

QList<TaskMenuEntry> boardMenuEntries(TaskStage stage, bool isAIDetected)
{
    using Action = TaskMenuEntry::Action;
    QList<TaskMenuEntry> entries;
    // The order of this list is the order of the moves in the menu. From waiting it gives inbox,
    // next, someday and done.
    for (const TaskStage target :
         {TaskStage::inbox, TaskStage::next, TaskStage::waiting, TaskStage::someday, TaskStage::done}) {
        if (target != stage)
            entries.append({Action::move, u"Move to "_s + displayName(target), icon(target), target});
    }
    // A default-constructed entry is a separator, since that is the default of its action.
    entries.append(TaskMenuEntry{});
    if (stage != TaskStage::done)
        entries.append({Action::complete, u"Complete"_s, u"checkmark.circle"_s});
    entries.append(TaskMenuEntry{});
    if (isAIDetected) {
        entries.append({Action::dismiss, u"Not a Task (Learn)"_s, u"xmark.circle"_s, std::nullopt, true,
                        u"Remove this task and teach the AI not to flag similar emails as actionable"_s});
    }
    entries.append({Action::remove, u"Delete"_s, u"trash"_s, std::nullopt, true});
    return entries;
}

QVariantList menuEntriesToVariant(const QList<TaskMenuEntry>& entries)
{
    QVariantList list;
    for (const TaskMenuEntry& entry : entries) {
        // An entry without a target gets -1, which no stage uses as its number, so 0 keeps its
        // meaning as a stage.
        list.append(QVariantMap{{u"action"_s, actionName(entry.action)},
                                {u"title"_s, entry.title},
                                {u"symbol"_s, entry.symbol},
                                {u"target"_s, entry.target ? intValue(*entry.target) : -1},
                                {u"destructive"_s, entry.destructive},
                                {u"help"_s, entry.help}});
    }
    return list;
}

} // namespace qm
