#include "ui/onboarding/OnboardingProgressModel.h"

#include "ui/onboarding/OnboardingViewModel.h"

using namespace Qt::StringLiterals;

namespace qm {

const QList<OnboardingStep> OnboardingProgressModel::shownSteps = {
    OnboardingStep::systemCheck, OnboardingStep::llmSetup, OnboardingStep::accountSetup};

OnboardingProgressModel::OnboardingProgressModel(QObject* parent)
    : OnboardingStepModel({&OnboardingViewModel::currentStepChanged}, parent)
{
}

QString OnboardingProgressModel::title(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::welcome:
        return u"Welcome"_s;
    case OnboardingStep::systemCheck:
        return u"System Check"_s;
    case OnboardingStep::llmSetup:
        return u"AI Setup"_s;
    case OnboardingStep::accountSetup:
        return u"Email Account"_s;
    case OnboardingStep::complete:
        return u"Complete"_s;
    }
    return {};
}

bool OnboardingProgressModel::isStepComplete(OnboardingStep step, OnboardingStep current)
{
    return int(step) < int(current);
}

void OnboardingProgressModel::refresh()
{
    const OnboardingStep current = viewModel() ? viewModel()->currentStep() : OnboardingStep::welcome;
    if (current == m_current)
        return;
    m_current = current;
    Q_EMIT dataChanged(index(0), index(rowCount() - 1), {StateRole});
}

OnboardingProgressModel::State OnboardingProgressModel::stateOf(OnboardingStep step) const
{
    if (isStepComplete(step, m_current))
        return State::Complete;
    return step == m_current ? State::Current : State::Upcoming;
}

int OnboardingProgressModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shownSteps.size());
}

QVariant OnboardingProgressModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const OnboardingStep step = shownSteps.at(index.row());
    switch (role) {
    case TitleRole:
        return title(step);
    case NumberRole:
        return QString::number(index.row() + 1);
    case StateRole:
        return int(stateOf(step));
    case IsLastRole:
        return index.row() == rowCount() - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> OnboardingProgressModel::roleNames() const
{
    return {{TitleRole, "title"}, {NumberRole, "number"}, {StateRole, "stepState"}, {IsLastRole, "isLast"}};
}

} // namespace qm
