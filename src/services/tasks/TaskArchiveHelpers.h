#pragma once

#include "models/TaskStage.h"

#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>

namespace qm {

struct Email;
struct EmailTask;

// The question a screen asks before archiving messages that have active
// tasks (any stage but done): whether the tasks should stay active.
namespace TaskArchiveHelpers {

struct TaskBreakdown
{
    // How many of the messages have an active task.
    int count = 0;
    // How many of those tasks are in each stage; a stage without any has no
    // entry, and done never has one.
    QMap<TaskStage, int> breakdown;

    friend bool operator==(const TaskBreakdown&, const TaskBreakdown&) = default;
};

// Counts the messages whose task is active, in the order given (a message
// listed twice counts twice). A message's task is the first of `tasks`
// pointing at its key; when that one is done the message counts nothing,
// whatever later tasks say.
[[nodiscard]] TaskBreakdown getTaskBreakdown(const QList<Email>& emails, const QList<EmailTask>& tasks);

// The question for one message and its task: the task's summary (when it
// has one, even an empty one) or else the message's subject, its stage, its
// priority unless none, its due date in `locale`'s medium style and the
// user's time zone, an empty line and "The email will be archived. Keep the
// task active?".
[[nodiscard]] QString buildTaskConfirmationMessage(const EmailTask& task, const Email& email,
                                                   const QLocale& locale = QLocale());

// The question for a selection: "<taskCount> of <totalEmails> selected emails
// have active tasks:", a line per stage from inbox to someday with a count
// above zero, an empty line and "Archive emails and keep tasks active?".
[[nodiscard]] QString buildBulkTaskConfirmationMessage(int totalEmails, int taskCount,
                                                       const QMap<TaskStage, int>& breakdown);

} // namespace TaskArchiveHelpers

} // namespace qm
