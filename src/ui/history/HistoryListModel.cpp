/*
 * Answers a view's questions about stored bulk operations from a copied list. Most texts are
 * worked out on each request, but account names are resolved once, in setOperations, and kept in a
 * second list under the same row numbers. Both lists are replaced inside one model reset, so a row
 * number fits either. The relative time ages without any change of data, which is why refreshTimes
 * asks views to read it again.
 */
#include "ui/history/HistoryListModel.h"

#include "core/UuidText.h"
#include "ui/common/RelativeTimeText.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

HistoryListModel::HistoryListModel(Clock clock, QObject* parent)
    : QAbstractListModel(parent)
    , m_clock(std::move(clock))
{
}

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_operations.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    // Asserts vanish in release builds, so callers must pass a valid top-level index themselves.
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const BulkOperation& operation = m_operations.at(index.row());
    switch (role) {
    case OperationIdRole:
        return json::uuidText(operation.id);
    case SymbolNameRole:
        return symbolName(operation.actionType);
    case DescriptionRole:
        // Done, not left to do: a finished run reads "2 of 2" beside its tick.
        return operation.doneDescription();
    case AccountNamesRole:
        return m_accountNames.at(index.row()).join(u", "_s);
    case TimeTextRole:
        return u"%1 ago"_s.arg(relativeTimeText(operation.createdDate, m_clock.now()));
    case StatusRole:
        return enumToString(operation.status);
    case PercentTextRole:
        return u"%1%"_s.arg(percentDone(operation));
    case FailedTextRole:
        return failedText(operation);
    case CanResumeRole:
        return operation.status == BulkOperationStatus::partiallyFailed
               || operation.status == BulkOperationStatus::failed;
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    return {
        {OperationIdRole, "operationId"},   {SymbolNameRole, "symbolName"}, {DescriptionRole, "description"},
        {AccountNamesRole, "accountNames"}, {TimeTextRole, "timeText"},     {StatusRole, "status"},
        {PercentTextRole, "percentText"},   {FailedTextRole, "failedText"}, {CanResumeRole, "canResume"},
    };
}

void HistoryListModel::setOperations(const QList<BulkOperation>& operations, const QList<EmailAccount>& accounts)
{
    beginResetModel();
    m_operations = operations;
    m_accountNames.clear();
    // One entry is added per operation, even one without accounts, which keeps the row numbers of
    // both lists aligned.
    for (const BulkOperation& operation : operations)
        m_accountNames.append(resolveAccountNames(operation.accountIds, accounts));
    endResetModel();
}

void HistoryListModel::refreshTimes()
{
    // An empty list has no valid first and last index to announce. Naming the one role spares
    // views from reading the others again.
    if (!m_operations.isEmpty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {TimeTextRole});
}

QString HistoryListModel::symbolName(BulkEmailAction action)
{
    switch (action) {
    case BulkEmailAction::archive:
        return u"archivebox"_s;
    case BulkEmailAction::spam:
        return u"exclamationmark.octagon"_s;
    case BulkEmailAction::delete_:
        return u"trash"_s;
    case BulkEmailAction::markRead:
        return u"envelope.open"_s;
    case BulkEmailAction::markUnread:
        return u"envelope.badge"_s;
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when an action is added.
    return {};
}

int HistoryListModel::percentDone(const BulkOperation& operation)
{
    if (operation.totalCount < 1)
        return 0;
    // Multiplies in 64 bits before dividing, and the division cuts: 2 of 3 gives 200 / 3 = 66, and
    // 199 of 200 gives 99.
    return static_cast<int>(qint64(operation.completedEmailIds.size()) * 100 / operation.totalCount);
}

QString HistoryListModel::failedText(const BulkOperation& operation)
{
    if (operation.status != BulkOperationStatus::partiallyFailed && operation.status != BulkOperationStatus::failed)
        return {};
    // Cut off by a quit or a cancel: what is left was never refused.
    if (operation.wasInterrupted())
        return u"Interrupted"_s;
    const qsizetype failed = operation.failedEmailIds.size();
    // A failed run without any failed ids gets the plain word instead of "0 failed".
    return failed > 0 ? u"%1 failed"_s.arg(failed) : u"Failed"_s;
}

QStringList HistoryListModel::resolveAccountNames(const QStringList& accountIds, const QList<EmailAccount>& accounts)
{
    QStringList names;
    for (const QString& text : accountIds) {
        // Text that does not parse leaves the id empty, so no account matches and the text itself
        // becomes the name.
        const std::optional<QUuid> id = json::parseUuid(text);
        const auto found = std::find_if(accounts.cbegin(), accounts.cend(),
                                        [&id](const EmailAccount& account) { return id && account.id == *id; });
        names.append(found == accounts.cend() ? text : found->email);
    }
    return names;
}

} // namespace qm
