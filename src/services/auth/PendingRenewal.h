#pragma once

#include "models/EmailAccount.h"

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <memory>
#include <optional>

namespace qm {

// One token renewal under way, shared by every request for the same account
// that arrives before it ends. Kept alive by the waiters' shared pointers.
class PendingRenewal : public QObject
{
    Q_OBJECT

public:
    PendingRenewal() = default;

    // Ends the renewal: every waiter resumes with the account, or with the
    // one error rethrown.
    void succeed(const EmailAccount& renewed);
    void fail(std::exception_ptr failure);

    // The renewed account, or the renewal's error rethrown; the renewal has ended.
    [[nodiscard]] EmailAccount outcome() const;

    // Completes once `renewal` has ended, as `outcome()`.
    [[nodiscard]] static QCoro::Task<EmailAccount> wait(std::shared_ptr<PendingRenewal> renewal);

Q_SIGNALS:
    void finished();

private:
    void finish();

    std::optional<EmailAccount> m_renewed;
    std::exception_ptr m_failure;
    bool m_isFinished = false;
};

} // namespace qm
