#include "ui/emaillist/CardChipModel.h"

#include <algorithm>

namespace qm {

CardChipModel::CardChipModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int CardChipModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_chips.size());
}

QVariant CardChipModel::data(const QModelIndex& index, int role) const
{
    if (role != ChipRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return QVariant::fromValue(m_chips.at(index.row()));
}

QHash<int, QByteArray> CardChipModel::roleNames() const
{
    return {{ChipRole, QByteArrayLiteral("chip")}};
}

void CardChipModel::setChips(const QList<CardChip>& chips)
{
    if (chips == m_chips)
        return;
    const auto kept =
        int(std::mismatch(m_chips.cbegin(), m_chips.cend(), chips.cbegin(), chips.cend()).first - m_chips.cbegin());
    if (kept < m_chips.size()) {
        beginRemoveRows({}, kept, int(m_chips.size()) - 1);
        m_chips.resize(kept);
        endRemoveRows();
    }
    if (kept < chips.size()) {
        beginInsertRows({}, kept, int(chips.size()) - 1);
        m_chips = chips;
        endInsertRows();
    }
    Q_EMIT chipsChanged();
}

} // namespace qm
