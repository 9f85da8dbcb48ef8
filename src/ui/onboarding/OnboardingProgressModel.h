#pragma once

#include "ui/onboarding/OnboardingStep.h"
#include "ui/onboarding/OnboardingStepModel.h"

#include <QList>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The progress bar over the middle steps of the first run: one row per step
// it shows, each done, current or still to come. Main thread.
class OnboardingProgressModel : public OnboardingStepModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    enum class State { Complete, Current, Upcoming };
    Q_ENUM(State)
    enum Role { TitleRole = Qt::UserRole, NumberRole, StateRole, IsLastRole };

    // The steps the bar shows, in order.
    static const QList<OnboardingStep> shownSteps;

    explicit OnboardingProgressModel(QObject* parent = nullptr);

    [[nodiscard]] static QString title(OnboardingStep step);
    // Whether `step` comes before `current` in the flow.
    [[nodiscard]] static bool isStepComplete(OnboardingStep step, OnboardingStep current);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

protected:
    void refresh() override;

private:
    [[nodiscard]] State stateOf(OnboardingStep step) const;

    OnboardingStep m_current = OnboardingStep::welcome;
};

} // namespace qm
