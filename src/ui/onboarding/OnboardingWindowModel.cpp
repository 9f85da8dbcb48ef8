#include "ui/onboarding/OnboardingWindowModel.h"

#include "app/AppContext.h"
#include "models/EmailAccount.h"
#include "state/accounts/AccountAddition.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/onboarding/OnboardingViewModel.h"
#include "ui/state/UiContext.h"

namespace qm {

namespace {

OnboardingWindowModel::Dependencies onboardingWindowDependencies()
{
    const AppContext& context = UiContext::appContext();
    return {context.onboardingServices(), context.appState(), context.accountAddition()};
}

} // namespace

OnboardingWindowModel::OnboardingWindowModel(QObject* parent)
    : OnboardingWindowModel(onboardingWindowDependencies(), parent)
{
}

OnboardingWindowModel::OnboardingWindowModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(dependencies.state)
    , m_addition(dependencies.addition)
    , m_viewModel(new OnboardingViewModel(std::move(dependencies.onboarding), this))
{
    connect(m_viewModel, &OnboardingViewModel::currentStepChanged, this, &OnboardingWindowModel::onStepChanged);
}

bool OnboardingWindowModel::showsProgressBar() const
{
    const OnboardingStep step = m_viewModel->currentStep();
    return step != OnboardingStep::welcome && step != OnboardingStep::complete;
}

void OnboardingWindowModel::close()
{
    if (m_ended)
        return;
    m_ended = true;
    m_viewModel->completeOnboarding();
    Q_EMIT ended();
}

void OnboardingWindowModel::accountAdded(const EmailAccount& account)
{
    m_viewModel->addAccount(account);
    m_addition.addAccount(account);
}

void OnboardingWindowModel::onStepChanged()
{
    Q_EMIT showsProgressBarChanged();
    if (m_viewModel->currentStep() == OnboardingStep::complete)
        finish();
}

void OnboardingWindowModel::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    if (!m_state.accounts()->accounts().isEmpty()) {
        m_state.preferences()->setNeedsInitialSync(true);
        m_state.saveSettings();
    }
    m_viewModel->completeOnboarding();
    Q_EMIT ended();
}

} // namespace qm
