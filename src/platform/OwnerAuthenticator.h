#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace qm {

enum class OwnerAuthenticationOutcome { success, cancelled, failed };

struct OwnerAuthenticationResult
{
    OwnerAuthenticationOutcome outcome = OwnerAuthenticationOutcome::failed;
    // Why it failed, in words for the user; empty otherwise.
    QString reason;

    [[nodiscard]] static OwnerAuthenticationResult succeeded() { return {OwnerAuthenticationOutcome::success, {}}; }
    [[nodiscard]] static OwnerAuthenticationResult cancelledByUser()
    {
        return {OwnerAuthenticationOutcome::cancelled, {}};
    }
    [[nodiscard]] static OwnerAuthenticationResult failedWith(QString reason)
    {
        return {OwnerAuthenticationOutcome::failed, std::move(reason)};
    }
};

// Proves that the person at the keyboard is the owner of the user account,
// before the application releases its secrets. Never throws.
class OwnerAuthenticator
{
public:
    virtual ~OwnerAuthenticator() = default;

    // `reason` completes the sentence "Quillmarsh wants to ..." shown to the user.
    // Must be awaited on the main thread; any blocking check runs elsewhere.
    [[nodiscard]] virtual QCoro::Task<OwnerAuthenticationResult> authenticate(QString reason) = 0;

protected:
    OwnerAuthenticator() = default;
    OwnerAuthenticator(const OwnerAuthenticator&) = delete;
    OwnerAuthenticator& operator=(const OwnerAuthenticator&) = delete;
};

} // namespace qm
