/*
 * Splits the tasks into one list per stage in a single pass, then sorts each list by itself.
 */
#include "ui/tasks/TaskBoardGrouping.h"

namespace qm {

TasksByStage groupTasksByStage(const QList<EmailTask>& tasks, const std::optional<QUuid>& accountFilter,
                               TaskSortOrder order, const TaskSorter::MailLookup& mail, const TaskSorter& sorter)
{
    TasksByStage byStage;
    for (const EmailTask& task : tasks) {
        // The stage's number is the array index, so it must stay within 0 to 4.
        if (!accountFilter || task.providerAccountId == *accountFilter)
            byStage[static_cast<size_t>(task.stage)].append(task);
    }
    for (QList<EmailTask>& stageTasks : byStage)
        stageTasks = sorter.sorted(stageTasks, order, mail);
    return byStage;
}

} // namespace qm
