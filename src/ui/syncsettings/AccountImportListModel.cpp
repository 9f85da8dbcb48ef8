#include "ui/syncsettings/AccountImportListModel.h"

#include "core/CountText.h"
#include "ui/common/WholePercent.h"

using namespace Qt::StringLiterals;

namespace qm {

AccountImportListModel::AccountImportListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

bool AccountImportListModel::sameAccounts(const QList<Row>& rows) const
{
    if (rows.size() != m_rows.size())
        return false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).accountId != m_rows.at(i).accountId)
            return false;
    }
    return true;
}

void AccountImportListModel::setRows(const QList<Row>& rows)
{
    if (!sameAccounts(rows)) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == m_rows.at(i))
            continue;
        m_rows[i] = rows.at(i);
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

int AccountImportListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AccountImportListModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case AccountIdRole:
        return row.accountId.toString(QUuid::WithoutBraces).toUpper();
    case DisplayNameRole:
        return row.displayName;
    case IsGmailRole:
        return row.isGmail;
    case IsCompleteRole:
        return row.isComplete;
    case FractionRole:
        return row.fraction;
    case PercentRole:
        return numberText(wholePercent(row.fraction));
    case RemainingTextRole:
        return row.isComplete ? u"Complete"_s : countText(row.remainingDays, u"day", u"days") + u" remaining"_s;
    default:
        return {};
    }
}

QHash<int, QByteArray> AccountImportListModel::roleNames() const
{
    return {{AccountIdRole, "accountId"},        {DisplayNameRole, "displayName"}, {IsGmailRole, "isGmail"},
            {IsCompleteRole, "isComplete"},      {FractionRole, "fraction"},       {PercentRole, "percent"},
            {RemainingTextRole, "remainingText"}};
}

} // namespace qm
