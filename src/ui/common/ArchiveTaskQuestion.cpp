/*
 * Holds one pending question about archiving mail that has active tasks, from the check that
 * raises it to the button that answers it. An ask method returning true stores the subject, the
 * message methods word it, and an answer method takes the button index. The one-message and
 * selection paths keep separate data but both set m_keepTasks back to true when asked.
 */
#include "ui/common/ArchiveTaskQuestion.h"

#include "services/tasks/TaskArchiveHelpers.h"
#include "state/mail/MessageActions.h"

namespace qm {

bool ArchiveTaskQuestion::askAboutEmail(const Email& email, const MessageActions& actions)
{
    const std::optional<EmailTask> task = actions.activeTaskOf(email);
    if (!task)
        return false;
    m_email = email;
    m_task = task;
    m_keepTasks = true;
    return true;
}

bool ArchiveTaskQuestion::askAboutSelection(const QList<Email>& emails, const QList<EmailTask>& tasks)
{
    const TaskArchiveHelpers::TaskBreakdown breakdown = TaskArchiveHelpers::getTaskBreakdown(emails, tasks);
    if (breakdown.count < 1)
        return false;
    m_selectionTaskCount = breakdown.count;
    m_selectionBreakdown = breakdown.breakdown;
    m_keepTasks = true;
    return true;
}

QString ArchiveTaskQuestion::emailMessage() const
{
    if (!m_email || !m_task)
        return {};
    return TaskArchiveHelpers::buildTaskConfirmationMessage(*m_task, *m_email);
}

QString ArchiveTaskQuestion::selectionMessage(int selectionCount) const
{
    return TaskArchiveHelpers::buildBulkTaskConfirmationMessage(selectionCount, m_selectionTaskCount,
                                                                m_selectionBreakdown);
}

// The email is copied out before the members are cleared, since the answer still needs it. Index 1
// keeps the task, 2 does not.
std::optional<ArchiveTaskQuestion::EmailAnswer> ArchiveTaskQuestion::answerForEmail(int index)
{
    const std::optional<Email> email = m_email;
    m_email.reset();
    m_task.reset();
    if (!email || index < 1)
        return std::nullopt;
    return EmailAnswer{*email, index == 1};
}

bool ArchiveTaskQuestion::answerForSelection(int index)
{
    // Index 1 needs no assignment, because askAboutSelection has already set the choice to keep.
    if (index == 2)
        m_keepTasks = false;
    return index > 0;
}

void ArchiveTaskQuestion::resetSelection()
{
    m_keepTasks = true;
    m_selectionTaskCount = 0;
    m_selectionBreakdown.clear();
}

} // namespace qm
