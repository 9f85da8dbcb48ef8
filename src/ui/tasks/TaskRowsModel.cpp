/*
 * Keeps a list of tasks as model rows and turns each new list into the smallest signals a view
 * needs to keep its cards alive. setTasks maps old rows to new ones by task id, lets RowDiff sort
 * them into removals, moves and inserts, and applies these to m_tasks in that order, so that the
 * rows match the new order at the end. The new copies are then swapped in and compared with the
 * old ones to find the rows whose data changed. Card contents are not stored but computed on each
 * read.
 */
#include "ui/tasks/TaskRowsModel.h"

#include "core/UuidText.h"
#include "ui/emaillist/RowDiff.h"

#include <QHash>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Whether a card would draw the two copies of one task alike.
bool drawsAlike(const EmailTask& a, const EmailTask& b)
{
    // A field that the card shows has to be compared here: if it alone changed, announceChanged
    // would stay silent and the card would keep its old content. The id is left out because both
    // copies belong to the same task.
    return a.modifiedDate == b.modifiedDate && a.stage == b.stage && a.priority == b.priority && a.dueDate == b.dueDate
           && a.waitingFor == b.waitingFor && a.replyDetected == b.replyDetected && a.isAIDetected == b.isAIDetected
           && a.isManuallyCreated == b.isManuallyCreated && a.actionSummary == b.actionSummary
           && a.emailSubject == b.emailSubject && a.emailSenderName == b.emailSenderName
           && a.emailSenderAddress == b.emailSenderAddress && a.providerAccountId == b.providerAccountId
           && a.emailId == b.emailId;
}

} // namespace

TaskRowsModel::TaskRowsModel(CardContent content, QObject* parent)
    : QAbstractListModel(parent)
    , m_content(std::move(content))
{
}

int TaskRowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant TaskRowsModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const EmailTask& task = m_tasks.at(index.row());
    switch (role) {
    case TaskIdRole:
        return json::uuidText(task.id);
    case CardRole:
        // Computed anew on each read, so refreshCards needs no more than a signal to bring cards
        // up to date.
        return m_content(task);
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskRowsModel::roleNames() const
{
    return {{TaskIdRole, "taskId"}, {CardRole, "card"}};
}

void TaskRowsModel::setTasks(const QList<EmailTask>& tasks)
{
    QHash<QUuid, int> newRowOfId;
    newRowOfId.reserve(tasks.size());
    // insert replaces an earlier value, so if an id occurs twice the later row counts.
    for (int row = 0; row < tasks.size(); ++row)
        newRowOfId.insert(tasks.at(row).id, row);
    std::vector<int> newRowOfOld;
    newRowOfOld.reserve(static_cast<size_t>(m_tasks.size()));
    // One entry per old row: its row in the new list, or -1 if the task is gone. Old A, B, C and
    // new C, A give 1, -1, 0.
    for (const EmailTask& task : std::as_const(m_tasks))
        newRowOfOld.push_back(newRowOfId.value(task.id, -1));
    const RowDiff diff(newRowOfOld, static_cast<int>(tasks.size()));
    const int countBefore = count();

    const auto& removals = diff.removals();
    // The last run goes first, so that the row numbers of the runs still to be removed stay valid.
    // Both ends of a run are inclusive, hence the + 1 in the length.
    for (auto run = removals.crbegin(); run != removals.crend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        m_tasks.remove(run->first, run->second - run->first + 1);
        endRemoveRows();
    }
    // The two vectors run in parallel: the new row of each kept task, in new order, and whether it
    // can stay where it is.
    std::vector<int> keptNewRows;
    std::vector<char> stays;
    for (int row = 0; row < tasks.size(); ++row) {
        if (diff.isKept(row)) {
            keptNewRows.push_back(row);
            stays.push_back(diff.staysInPlace(row) ? 1 : 0);
        }
    }
    if (diff.moveCount() > 0)
        moveKeptRows(tasks, keptNewRows, stays);
    // The kept rows are in their new order by now, so inserting from the top puts each new task
    // directly at its final row.
    for (const auto& [first, last] : diff.inserts()) {
        beginInsertRows({}, first, last);
        for (int row = first; row <= last; ++row)
            m_tasks.insert(row, tasks.at(row));
        endInsertRows();
    }
    // The ids now agree row for row, but kept rows still hold their old copies. The swap brings in
    // the new ones; inserted rows compare equal to themselves and cause no data change.
    const QList<EmailTask> before = std::exchange(m_tasks, tasks);
    announceChanged(before);
    if (count() != countBefore)
        Q_EMIT countChanged();
}

// Each kept row that leaves the run in place goes right after the task that
// comes before it in the new order.
void TaskRowsModel::moveKeptRows(const QList<EmailTask>& next, const std::vector<int>& keptNewRows,
                                 const std::vector<char>& staysInPlace)
{
    // Searched afresh for each move, because every move shifts the rows between its two ends.
    const auto position = [this](const QUuid& id) {
        for (int row = 0; row < m_tasks.size(); ++row) {
            if (m_tasks.at(row).id == id)
                return row;
        }
        return -1;
    };
    std::optional<QUuid> previous;
    for (size_t i = 0; i < keptNewRows.size(); ++i) {
        const QUuid id = next.at(keptNewRows[i]).id;
        if (!staysInPlace[i]) {
            const int from = position(id);
            const int to = previous ? position(*previous) + 1 : 0;
            // Either value of `to` means the row already stands right after its predecessor, and
            // beginMoveRows refuses such a move.
            if (to != from && to != from + 1) {
                beginMoveRows({}, from, from, {}, to);
                // beginMoveRows takes the destination as counted before the row leaves,
                // QList::move the final index. To turn A, B, C into B, C, A, A goes from 0 to 3
                // for the view but to index 2 in the list.
                m_tasks.move(from, from < to ? to - 1 : to);
                endMoveRows();
            }
        }
        previous = id;
    }
}

// `before` stands row for row with the tasks held now.
void TaskRowsModel::announceChanged(const QList<EmailTask>& before)
{
    for (int row = 0; row < m_tasks.size(); ++row) {
        if (!drawsAlike(before.at(row), m_tasks.at(row)))
            Q_EMIT dataChanged(index(row), index(row));
    }
}

void TaskRowsModel::refreshCards()
{
    // An empty list has no first or last index to announce.
    if (!m_tasks.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), {CardRole});
}

} // namespace qm
