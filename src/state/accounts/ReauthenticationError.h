#pragma once

#include "core/Error.h"

namespace qm {

// Why a sign-in that succeeded was not taken over by the account it renews.
class ReauthenticationError : public Error
{
public:
    static constexpr auto errorDomain = u"AppStateError";

    enum class Code {
        // The account left the list while the sign-in ran.
        accountNotFound = -1,
        // The user signed in as someone else; taking those tokens would put
        // another mailbox behind this account's mail and tasks.
        differentAddress = -2,
    };

    [[nodiscard]] static ReauthenticationError accountNotFound();
    [[nodiscard]] static ReauthenticationError differentAddress(const QString& signedIn, const QString& expected);

    [[nodiscard]] Code reason() const { return m_reason; }

private:
    ReauthenticationError(Code reason, const QString& message);

    Code m_reason;
};

} // namespace qm
