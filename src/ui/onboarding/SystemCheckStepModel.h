#pragma once

#include "ui/onboarding/OnboardingStepModel.h"
#include "ui/onboarding/SystemCheckCard.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The system-check step of the first run over the flow's view-model: the
// four requirement cards of the last check, the recommendations when a
// minimum is missed, and what the step shows while it waits. It holds no
// state of its own. Main thread.
class SystemCheckStepModel : public OnboardingStepModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Content content READ content NOTIFY changed)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    Q_PROPERTY(QStringList recommendations READ recommendations NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    enum class Content { Checking, Cards, Error, Nothing };
    Q_ENUM(Content)
    // The order of SystemCheckCard::Status.
    enum class Status { Pass, Warning, Fail, Info };
    Q_ENUM(Status)
    enum Role { IconRole = Qt::UserRole, TitleRole, ValueRole, StatusRole, MessageRole };

    explicit SystemCheckStepModel(QObject* parent = nullptr);

    [[nodiscard]] Content content() const;
    [[nodiscard]] bool hasResult() const;
    [[nodiscard]] QStringList recommendations() const;
    [[nodiscard]] QString error() const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void changed();

protected:
    void refresh() override;

private:
    QList<SystemCheckCard> m_cards;
};

} // namespace qm
