#include "ui/onboarding/SystemCheckStepModel.h"

#include "ui/onboarding/OnboardingViewModel.h"

namespace qm {

SystemCheckStepModel::SystemCheckStepModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void SystemCheckStepModel::setViewModel(OnboardingViewModel* viewModel)
{
    if (m_viewModel == viewModel)
        return;
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    if (m_viewModel) {
        for (const auto signal : {&OnboardingViewModel::systemInfoChanged, &OnboardingViewModel::isLoadingChanged,
                                  &OnboardingViewModel::errorChanged})
            connect(m_viewModel, signal, this, &SystemCheckStepModel::refresh);
    }
    refresh();
    Q_EMIT viewModelChanged();
}

void SystemCheckStepModel::refresh()
{
    const QList<SystemCheckCard> cards = hasResult() ? SystemCheckCard::cardsFor(*m_viewModel->systemInfo())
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
    if (!m_viewModel)
        return Content::Nothing;
    if (m_viewModel->isLoading())
        return Content::Checking;
    if (hasResult())
        return Content::Cards;
    return m_viewModel->error().isEmpty() ? Content::Nothing : Content::Error;
}

bool SystemCheckStepModel::hasResult() const
{
    return m_viewModel && m_viewModel->systemInfo().has_value();
}

QStringList SystemCheckStepModel::recommendations() const
{
    return hasResult() ? m_viewModel->systemInfo()->readinessIssues() : QStringList();
}

QString SystemCheckStepModel::error() const
{
    return m_viewModel ? m_viewModel->error() : QString();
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
