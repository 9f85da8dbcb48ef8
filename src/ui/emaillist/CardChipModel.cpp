/*
 * Shows a card's chips as list rows and spreads the work of changing them over several turns of
 * the event loop. Chips for a newly shown owner appear at once; later changes for the same owner
 * wait in m_pending while the model stands in a queue shared by all cards. A zero-delay timer
 * works through that queue, calling showPending() on each model. Both paths end in show(), which
 * changes only the rows after the common start.
 */
#include "ui/emaillist/CardChipModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <deque>
#include <utility>

namespace qm {

namespace {

// How long one turn of the event loop spends making waiting chips.
constexpr std::chrono::milliseconds turn{4};

// The cards whose chips are waiting, in the order they were set.
std::deque<QPointer<CardChipModel>>& waiting()
{
    static std::deque<QPointer<CardChipModel>> models;
    return models;
}

void scheduleTurn();

void showForATurn()
{
    QElapsedTimer elapsed;
    elapsed.start();
    auto& models = waiting();
    // The time is checked between cards, so a slow card can overrun the 4 ms. Destroyed models
    // leave null pointers, which are skipped.
    while (!models.empty() && !elapsed.hasExpired(turn.count())) {
        const QPointer<CardChipModel> model = models.front();
        models.pop_front();
        if (model)
            model->showPending();
    }
    if (!models.empty())
        scheduleTurn();
}

void scheduleTurn()
{
    QTimer::singleShot(0, QCoreApplication::instance(), showForATurn);
}

} // namespace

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
    if (!m_shownOwner || *m_shownOwner != m_owner) {
        m_pending.reset();
        show(chips);
        return;
    }
    if (chips == m_chips) {
        // Going back to the shown chips cancels the waiting change. The queue entry stays and
        // later finds nothing pending.
        m_pending.reset();
        return;
    }
    const bool queued = m_pending.has_value();
    m_pending = chips;
    // Already in the queue: the newer chips replace the older ones and keep their place.
    if (queued)
        return;
    waiting().push_back(this);
    // Only the first entry starts a timer; showForATurn() schedules further turns while cards
    // remain.
    if (waiting().size() == 1)
        scheduleTurn();
}

void CardChipModel::setOwner(const QString& owner)
{
    if (owner == m_owner)
        return;
    m_owner = owner;
    if (m_pending) {
        // They may be the new message's, set before its owner: shown now.
        // Or the old one's: the new message's own then come at once too.
        showPending();
        // showPending() has just marked the chips as the new owner's; clearing that mark lets the
        // next setChips() show without waiting.
        m_shownOwner.reset();
    } else if (m_shownOwner && m_shownOwner->isEmpty()) {
        // Chips shown before any owner was named are taken as this owner's, so later changes to
        // them wait.
        m_shownOwner = owner;
    }
    Q_EMIT ownerChanged();
}

void CardChipModel::showPending()
{
    if (!m_pending)
        return;
    const QList<CardChip> chips = *std::exchange(m_pending, std::nullopt);
    show(chips);
}

void CardChipModel::show(const QList<CardChip>& chips)
{
    // Set even when the chips are equal, since they now stand for the current owner.
    m_shownOwner = m_owner;
    if (chips == m_chips)
        return;
    // From A, B, C to A, X one chip is kept: rows 1 to 2 are removed, then row 1 is inserted.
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
