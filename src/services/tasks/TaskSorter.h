#pragma once

#include "models/Email.h"
#include "models/EmailKey.h"
#include "models/EmailTask.h"
#include "models/TaskSortOrder.h"

#include <QCollator>
#include <QList>
#include <QLocale>

#include <functional>

namespace qm {

// Puts task lists in the user's chosen order, for the task list and each
// column of the board.
//
// Every order is a stable sort: tasks that its comparisons do not separate
// keep their input order.
// - priorityFirst: higher priority first; then dated before undated, earlier
//   due first; then the later `modifiedDate` first.
// - dueDate: dated before undated, earlier due first; then higher priority;
//   then the later `modifiedDate`.
// - newestFirst / oldestFirst: by `modifiedDate` (the last change, not the
//   creation).
// - senderAZ / senderZA: by the sender of the task's message (the display
//   name when it has a non-empty one, else the address); subjectAZ /
//   subjectZA: by the message's subject. A task whose message is not loaded
//   has the empty text; the task's own snapshot is not consulted. Texts are
//   compared in the collator's locale with letter case ignored (accents
//   count; digits are characters, so "…10" comes before "…9").
class TaskSorter
{
public:
    // The loaded message with this key, or null. An empty look-up finds none.
    using MailLookup = std::function<const Email*(const EmailKey&)>;

    explicit TaskSorter(const QLocale& locale = QLocale());

    // A sorted copy of `tasks`. `mail` is asked only by the sender and subject
    // orders, once per task: each task's text is prepared once per sort.
    [[nodiscard]] QList<EmailTask> sorted(const QList<EmailTask>& tasks, TaskSortOrder order,
                                          const MailLookup& mail) const;

private:
    [[nodiscard]] QList<qsizetype> sortedByText(const QList<EmailTask>& tasks, const MailLookup& mail, bool bySender,
                                                bool ascending) const;

    QCollator m_collator;
};

} // namespace qm
