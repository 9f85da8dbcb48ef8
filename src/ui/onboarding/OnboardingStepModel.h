#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace qm {

class OnboardingViewModel;

// A step of the first run over the flow's view-model: it shows again
// whenever one of the view-model's signals it follows fires, and holds no
// state of its own. Main thread.
class OnboardingStepModel : public QAbstractListModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("ui/onboarding/OnboardingViewModel.h")
    QML_ANONYMOUS
    Q_PROPERTY(qm::OnboardingViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)

public:
    using ViewModelSignal = void (OnboardingViewModel::*)();

    [[nodiscard]] OnboardingViewModel* viewModel() const { return m_viewModel; }
    void setViewModel(OnboardingViewModel* viewModel);

Q_SIGNALS:
    void viewModelChanged();

protected:
    // `followed`: the view-model's signals after which the step shows again.
    OnboardingStepModel(QList<ViewModelSignal> followed, QObject* parent);

    // Reads the view-model (none, or another) again.
    virtual void refresh() = 0;

private:
    QList<ViewModelSignal> m_followed;
    QPointer<OnboardingViewModel> m_viewModel;
};

} // namespace qm
