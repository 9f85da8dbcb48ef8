#pragma once

#include "ui/onboarding/OnboardingServices.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AccountAddition;
class AppState;
class OnboardingViewModel;
struct EmailAccount;

// The first-run window: its own flow, started at the welcome, and the two
// ways it ends. The close button only records completion; reaching the last
// step also asks for the first sync when an account exists. Either way the
// window ends once. Main thread.
class OnboardingWindowModel : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("ui/onboarding/OnboardingViewModel.h")
    QML_ELEMENT
    Q_PROPERTY(qm::OnboardingViewModel* viewModel READ viewModel CONSTANT)
    Q_PROPERTY(bool showsProgressBar READ showsProgressBar NOTIFY showsProgressBarChanged)

public:
    struct Dependencies
    {
        OnboardingServices onboarding;
        AppState& state;
        AccountAddition& addition;
    };

    // Over the screens' application context.
    explicit OnboardingWindowModel(QObject* parent = nullptr);
    explicit OnboardingWindowModel(Dependencies dependencies, QObject* parent = nullptr);

    [[nodiscard]] OnboardingViewModel* viewModel() const { return m_viewModel; }
    // Not at the welcome nor at the end.
    [[nodiscard]] bool showsProgressBar() const;
    [[nodiscard]] bool hasEnded() const { return m_ended; }

    // The close button: records completion and ends the window, nothing more.
    Q_INVOKABLE void close();
    // The add-account sheet connected `account`: the flow shows it, and the
    // accounts part keeps it (a duplicate is skipped there).
    Q_INVOKABLE void accountAdded(const qm::EmailAccount& account);

Q_SIGNALS:
    void showsProgressBarChanged();
    // The window closes; comes once.
    void ended();

private:
    void onStepChanged();
    void finish();

    AppState& m_state;
    AccountAddition& m_addition;
    OnboardingViewModel* m_viewModel = nullptr;
    bool m_ended = false;
};

} // namespace qm
