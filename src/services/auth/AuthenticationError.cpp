#include "services/auth/AuthenticationError.h"

namespace qm {

namespace {

bool wrapsAuthenticationError(const std::exception_ptr& underlying)
{
    if (!underlying)
        return false;
    try {
        std::rethrow_exception(underlying);
    } catch (const AuthenticationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

AuthenticationError::AuthenticationError(Code code)
    : Error(QString::fromUtf16(errorDomain), int(code), description(code))
    , m_code(code)
{
}

QString AuthenticationError::description(Code code)
{
    switch (code) {
    case Code::tokenExpired:
        return QStringLiteral("Authentication expired. Re-authentication required.");
    case Code::noAccessToken:
        return QStringLiteral("No access token. Re-authentication required.");
    case Code::missingPermissions:
        return QStringLiteral("Missing required permissions. Re-authentication required.");
    case Code::tokenRefreshFailed:
        return QStringLiteral("Failed to refresh authentication. Please remove and re-add your account in Settings.");
    case Code::authenticationFailed:
        return QStringLiteral("Authentication failed. Please remove and re-add your account in Settings.");
    case Code::oauthSessionFailed:
        return QStringLiteral(
            "Failed to start authentication session. The callback URL scheme may not be registered correctly.");
    case Code::noRefreshToken:
        return QStringLiteral("No refresh token available. Please re-authenticate.");
    case Code::refreshTokenRevoked:
        return QStringLiteral("Access has been revoked. Please re-authenticate to restore access.");
    case Code::networkUnavailable:
        return QStringLiteral("No network connection. Will retry when online.");
    }
    return {};
}

bool AuthenticationError::isNetworkUnavailable(const std::exception& error)
{
    const auto* authError = dynamic_cast<const AuthenticationError*>(&error);
    return authError && authError->code() == Code::networkUnavailable;
}

bool AuthenticationError::isAuthError(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return isAuthError(error);
    } catch (...) {
        return false;
    }
}

bool AuthenticationError::isNetworkUnavailable(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return isNetworkUnavailable(error);
    } catch (...) {
        return false;
    }
}

bool AuthenticationError::isAuthError(const std::exception& error)
{
    if (const auto* authentication = dynamic_cast<const AuthenticationError*>(&error))
        return authentication->code() != Code::networkUnavailable;
    if (const auto* known = dynamic_cast<const Error*>(&error)) {
        if (wrapsAuthenticationError(known->underlying()))
            return true;
        if (known->domain() == u"EmailFetchError" && (known->code() == 401 || known->code() == 403))
            return true;
    }
    const QString description = errorDescription(error).toLower();
    return std::any_of(authenticationPhrases.begin(), authenticationPhrases.end(),
                       [&description](QStringView phrase) { return description.contains(phrase); });
}

} // namespace qm
