#include "ui/onboarding/OnboardingStepModel.h"

#include "ui/onboarding/OnboardingViewModel.h"

namespace qm {

OnboardingStepModel::OnboardingStepModel(QList<ViewModelSignal> followed, QObject* parent)
    : QAbstractListModel(parent)
    , m_followed(std::move(followed))
{
}

void OnboardingStepModel::setViewModel(OnboardingViewModel* viewModel)
{
    if (m_viewModel == viewModel)
        return;
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    if (m_viewModel) {
        for (const ViewModelSignal signal : m_followed)
            connect(m_viewModel, signal, this, &OnboardingStepModel::refresh);
    }
    refresh();
    Q_EMIT viewModelChanged();
}

} // namespace qm
