#pragma once

#include "platform/OwnerAuthenticator.h"

#include <QList>
#include <QStringList>

namespace qm::test {

// Answers owner authentication from a script: queued results first, then
// `defaultResult`. Records every reason it was asked with.
class FakeOwnerAuthenticator : public OwnerAuthenticator
{
public:
    FakeOwnerAuthenticator() = default;

    void enqueue(OwnerAuthenticationResult result) { m_queued.append(std::move(result)); }
    void setDefaultResult(OwnerAuthenticationResult result) { m_default = std::move(result); }

    [[nodiscard]] int callCount() const { return static_cast<int>(m_reasons.size()); }
    [[nodiscard]] const QStringList& reasons() const { return m_reasons; }

    [[nodiscard]] QCoro::Task<OwnerAuthenticationResult> authenticate(QString reason) override;

private:
    QList<OwnerAuthenticationResult> m_queued;
    OwnerAuthenticationResult m_default = OwnerAuthenticationResult::succeeded();
    QStringList m_reasons;
};

} // namespace qm::test
