/*
 * Works out which of the messages about to be archived still have unfinished tasks, and words the
 * question put to the user. The count and the per-stage map of the breakdown have the shape the
 * bulk question takes, while the single question is worded straight from one task and its message.
 * Nothing here keeps state, archives a message or changes a task.
 */
#include "services/tasks/TaskArchiveHelpers.h"

#include "core/CountText.h"
#include "core/DateTexts.h"
#include "models/Email.h"
#include "models/EmailTask.h"

#include <QHash>
#include <QStringList>

namespace qm::TaskArchiveHelpers {

using namespace Qt::StringLiterals;

TaskBreakdown getTaskBreakdown(const QList<Email>& emails, const QList<EmailTask>& tasks)
{
    // One pass over the tasks, rather than one per message.
    QHash<EmailKey, TaskStage> firstTaskStage;
    for (const EmailTask& task : tasks) {
        // Inserting without this test would overwrite, and the last task of a message would decide
        // instead of the first.
        if (!firstTaskStage.contains(task.emailKey()))
            firstTaskStage.insert(task.emailKey(), task.stage);
    }
    TaskBreakdown result;
    for (const Email& email : emails) {
        const auto stage = firstTaskStage.constFind(email.key());
        if (stage == firstTaskStage.constEnd() || *stage == TaskStage::done)
            continue;
        ++result.count;
        // A missing stage starts at zero, so the map adds up to the count: two messages in inbox
        // and one in waiting give 3 with inbox 2 and waiting 1.
        ++result.breakdown[*stage];
    }
    return result;
}

QString buildTaskConfirmationMessage(const EmailTask& task, const Email& email, const QLocale& locale)
{
    QStringList lines;
    lines.append(u"Task: "_s + task.actionSummary.value_or(email.subject));
    lines.append(u"Stage: "_s + displayName(task.stage));
    if (task.priority != TaskPriority::none)
        lines.append(u"Priority: "_s + displayName(task.priority));
    if (task.dueDate)
        lines.append(u"Due: "_s + shownDate(*task.dueDate, locale));
    // This newline and the one the join puts before it make the empty line.
    lines.append(u"\nThe email will be archived. Keep the task active?"_s);
    return lines.join(u'\n');
}

QString buildBulkTaskConfirmationMessage(int totalEmails, int taskCount, const QMap<TaskStage, int>& breakdown)
{
    QStringList lines;
    lines.append(numberText(taskCount) + u" of "_s + countText(totalEmails, u"selected email", u"selected emails")
                 + countNoun(taskCount, u" has an active task:", u" have active tasks:"));
    // The fixed list sets the order and leaves done out even if the caller's map holds it.
    for (const TaskStage stage : {TaskStage::inbox, TaskStage::next, TaskStage::waiting, TaskStage::someday}) {
        const int count = breakdown.value(stage, 0);
        if (count > 0)
            lines.append(u"- "_s + numberText(count) + u" in "_s + displayName(stage));
    }
    lines.append(u"\nArchive emails and keep tasks active?"_s);
    return lines.join(u'\n');
}

} // namespace qm::TaskArchiveHelpers
