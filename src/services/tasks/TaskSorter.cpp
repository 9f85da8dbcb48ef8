/*
 * Orders tasks by sorting their positions and then copying the tasks once in the resulting order.
 * The sender and subject orders go through collation keys made from the messages the caller looks
 * up; the rest compare fields of the tasks themselves, falling through to the next field while the
 * current one ties. Both paths use a stable sort on positions that start in input order, which is
 * what keeps ties where they were.
 */
#include "services/tasks/TaskSorter.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace qm {

namespace {

// Each comparison is negative when `a` comes first, positive when `b` does,
// and zero when it does not separate them.

int compareValues(const auto& a, const auto& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int higherPriorityFirst(const EmailTask& a, const EmailTask& b)
{
    // The operands are swapped to turn an ascending comparison into a descending one: the greater
    // raw value yields -1 and so comes first.
    return compareValues(rawValue(b.priority), rawValue(a.priority));
}

int earlierDueFirst(const EmailTask& a, const EmailTask& b)
{
    if (a.dueDate.has_value() != b.dueDate.has_value())
        return a.dueDate ? -1 : 1;
    // Both tasks have a date here or neither has, so testing one of them is enough before reading
    // both.
    return a.dueDate ? compareValues(*a.dueDate, *b.dueDate) : 0;
}

int laterChangeFirst(const EmailTask& a, const EmailTask& b)
{
    return compareValues(b.modifiedDate, a.modifiedDate);
}

int compareInOrder(TaskSortOrder order, const EmailTask& a, const EmailTask& b)
{
    switch (order) {
    case TaskSortOrder::priorityFirst:
        // A zero result is false, so a tie moves on to the next field.
        if (const int c = higherPriorityFirst(a, b))
            return c;
        if (const int c = earlierDueFirst(a, b))
            return c;
        return laterChangeFirst(a, b);
    case TaskSortOrder::dueDate:
        if (const int c = earlierDueFirst(a, b))
            return c;
        if (const int c = higherPriorityFirst(a, b))
            return c;
        return laterChangeFirst(a, b);
    case TaskSortOrder::newestFirst:
        return laterChangeFirst(a, b);
    case TaskSortOrder::oldestFirst:
        // Negating leaves zero at zero, so tasks changed at the same moment stay in input order
        // here too, which reversing a sorted list would not do.
        return -laterChangeFirst(a, b);
    default:
        return 0;
    }
}

QString senderText(const Email& email)
{
    const QString name = email.from.name.value_or(QString());
    return name.isEmpty() ? email.from.address : name;
}

QList<qsizetype> positions(qsizetype count)
{
    // Parentheses make a list of this many elements; braces would make a list holding the one
    // number.
    QList<qsizetype> order(count);
    std::iota(order.begin(), order.end(), 0);
    return order;
}

} // namespace

TaskSorter::TaskSorter(const QLocale& locale)
    : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(false);
}

QList<EmailTask> TaskSorter::sorted(const QList<EmailTask>& tasks, TaskSortOrder order, const MailLookup& mail) const
{
    QList<qsizetype> sortedPositions;
    switch (order) {
    case TaskSortOrder::senderAZ:
    case TaskSortOrder::senderZA:
        sortedPositions = sortedByText(tasks, mail, true, order == TaskSortOrder::senderAZ);
        break;
    case TaskSortOrder::subjectAZ:
    case TaskSortOrder::subjectZA:
        sortedPositions = sortedByText(tasks, mail, false, order == TaskSortOrder::subjectAZ);
        break;
    default:
        sortedPositions = positions(tasks.size());
        std::stable_sort(sortedPositions.begin(), sortedPositions.end(),
                         [&](qsizetype a, qsizetype b) { return compareInOrder(order, tasks[a], tasks[b]) < 0; });
    }

    QList<EmailTask> result;
    result.reserve(tasks.size());
    for (const qsizetype position : std::as_const(sortedPositions))
        result.append(tasks[position]);
    return result;
}

QList<qsizetype> TaskSorter::sortedByText(const QList<EmailTask>& tasks, const MailLookup& mail, bool bySender,
                                          bool ascending) const
{
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(tasks.size()));
    for (const EmailTask& task : tasks) {
        const Email* found = mail ? mail(task.emailKey()) : nullptr;
        QString text;
        if (found)
            text = bySender ? senderText(*found) : found->subject;
        // The keys stay in input order while only the positions are permuted, so a position finds
        // its key throughout the sort.
        keys.push_back(m_collator.sortKey(text));
    }
    QList<qsizetype> order = positions(tasks.size());
    std::stable_sort(order.begin(), order.end(), [&keys, ascending](qsizetype a, qsizetype b) {
        const int c = keys[size_t(a)].compare(keys[size_t(b)]);
        // Descending flips the test rather than the finished list, so tasks with equal texts, such
        // as those without a loaded message, keep their input order both ways.
        return ascending ? c < 0 : c > 0;
    });
    return order;
}

} // namespace qm
