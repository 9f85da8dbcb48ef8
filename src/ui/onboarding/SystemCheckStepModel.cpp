#include "ui/onboarding/SystemCheckStepModel.h"

#include "ui/onboarding/OnboardingViewModel.h"

namespace qm {

SystemCheckStepModel::SystemCheckStepModel(QObject* parent)
    : OnboardingStepModel({&OnboardingViewModel::systemInfoChanged, &OnboardingViewModel::isLoadingChanged,
                           &OnboardingViewModel::errorChanged},
                          parent)
{
}

void SystemCheckStepModel::refresh()
{
    const QList<SystemCheckCard> cards = hasResult() ? SystemCheckCard::cardsFor(*viewModel()->systemInfo())
                                                     : QList<SystemCheckCard>();
    if (cards.size() != m_cards.size()) {
        beginResetModel();
        m_cards = cards;
        endResetModel();
    } else {
        for (qsizetype i = 0; i < cards.size(); ++i) {
            if (cards.at(i) == m_cards.at(i))
                continue;
            m_cards[i] = cards.at(i);
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    }
    Q_EMIT changed();
}

SystemCheckStepModel::Content SystemCheckStepModel::content() const
{
    if (!viewModel())
        return Content::Nothing;
    if (viewModel()->isLoading())
        return Content::Checking;
    if (hasResult())
        return Content::Cards;
    return viewModel()->error().isEmpty() ? Content::Nothing : Content::Error;
}

bool SystemCheckStepModel::hasResult() const
{
    return viewModel() && viewModel()->systemInfo().has_value();
}

QStringList SystemCheckStepModel::recommendations() const
{
    return hasResult() ? viewModel()->systemInfo()->readinessIssues() : QStringList();
}

QString SystemCheckStepModel::error() const
{
    return viewModel() ? viewModel()->error() : QString();
}

int SystemCheckStepModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant SystemCheckStepModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const SystemCheckCard& card = m_cards.at(index.row());
    switch (role) {
    case IconRole:
        return card.icon;
    case TitleRole:
        return card.title;
    case ValueRole:
        return card.value;
    case StatusRole:
        return int(card.status);
    case MessageRole:
        return card.message;
    default:
        return {};
    }
}

QHash<int, QByteArray> SystemCheckStepModel::roleNames() const
{
    return {{IconRole, "icon"},
            {TitleRole, "title"},
            {ValueRole, "value"},
            {StatusRole, "status"},
            {MessageRole, "message"}};
}

} // namespace qm
