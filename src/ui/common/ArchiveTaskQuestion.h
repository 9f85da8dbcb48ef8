#pragma once

#include "models/Email.h"
#include "models/EmailTask.h"
#include "models/TaskStage.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace qm {

class MessageActions;

// What the question before archiving mail with active tasks is about, held
// until it is answered: one message and its task, or how many tasks of each
// stage a selection has. The answer says whether the tasks stay active.
class ArchiveTaskQuestion
{
public:
    // Whether `email` has an active task to ask about; if so, it is held.
    [[nodiscard]] bool askAboutEmail(const Email& email, const MessageActions& actions);
    // Whether any of `emails` has an active task among `tasks`; if so, the
    // count is held and the next bulk archive keeps the tasks until told
    // otherwise.
    [[nodiscard]] bool askAboutSelection(const QList<Email>& emails, const QList<EmailTask>& tasks);

    [[nodiscard]] QString emailMessage() const;
    [[nodiscard]] QString selectionMessage(int selectionCount) const;

    // The message to archive after the one-message question, by the index of
    // the button pressed (Cancel, keep, delete), and whether its task stays;
    // none for Cancel. Forgets the message either way.
    struct EmailAnswer
    {
        Email email;
        bool keepTask = true;
    };
    [[nodiscard]] std::optional<EmailAnswer> answerForEmail(int index);
    // Whether to archive the selection, by the index of the button pressed;
    // the choice about tasks is then `keepTasks`.
    [[nodiscard]] bool answerForSelection(int index);
    // After a run took its copy of the choice: the next archive starts from
    // "keep".
    void resetSelection();

    [[nodiscard]] bool keepTasks() const { return m_keepTasks; }
    [[nodiscard]] int selectionTaskCount() const { return m_selectionTaskCount; }

private:
    std::optional<Email> m_email;
    std::optional<EmailTask> m_task;
    bool m_keepTasks = true;
    int m_selectionTaskCount = 0;
    QMap<TaskStage, int> m_selectionBreakdown;
};

} // namespace qm
