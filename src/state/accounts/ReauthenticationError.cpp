/*
 * Builds the errors for a completed sign-in that cannot be applied to the account, handing the
 * numeric code to the base class and also keeping it typed for `reason()`.
 */
#include "state/accounts/ReauthenticationError.h"

using namespace Qt::StringLiterals;

namespace qm {

ReauthenticationError::ReauthenticationError(Code reason, const QString& message)
    : Error(QString::fromUtf16(errorDomain), int(reason), message)
    , m_reason(reason)
{
}

ReauthenticationError ReauthenticationError::accountNotFound()
{
    return {Code::accountNotFound, u"Account not found after re-authentication"_s};
}

ReauthenticationError ReauthenticationError::differentAddress(const QString& signedIn, const QString& expected)
{
    // Both addresses go into a single `arg` call, so a "%2" inside the first one is not replaced
    // by the second.
    return {Code::differentAddress,
            u"You signed in as %1, but this account signs in as %2. Sign in as %2 to renew it; to connect %1, "
            u"add it as a new account."_s.arg(signedIn, expected)};
}

} // namespace qm
