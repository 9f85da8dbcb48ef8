#pragma once

#include "core/Error.h"
#include "platform/NetworkError.h"

#include <array>
#include <exception>

namespace qm {

// Everything that can go wrong with an account's OAuth state. Each case has a
// fixed message for the user.
class AuthenticationError : public Error
{
public:
    static constexpr auto errorDomain = u"AuthenticationError";

    // Declaration order is the code.
    enum class Code {
        tokenExpired,
        noAccessToken,
        missingPermissions,
        tokenRefreshFailed,
        authenticationFailed,
        oauthSessionFailed,
        noRefreshToken,
        refreshTokenRevoked,
        networkUnavailable,
    };

    // Lower-case phrases whose presence in an error's description marks it as
    // an authentication failure.
    static constexpr std::array<QStringView, 12> authenticationPhrases{
        u"unauthorized",
        u"authentication",
        u"auth failed",
        u"token expired",
        u"token invalid",
        u"access denied",
        u"403",
        u"401",
        u"refresh token",
        u"invalid grant",
        u"invalid credentials",
        u"access has been revoked",
    };

    explicit AuthenticationError(Code code);

    [[nodiscard]] Code code() const { return m_code; }
    [[nodiscard]] static QString description(Code code);

    // Whether `error` means the account must sign in again, deciding in order:
    // an AuthenticationError is one unless it is `networkUnavailable`; an
    // error wrapping an AuthenticationError (of any case) is one; an
    // "EmailFetchError" with code 401 or 403 is one; otherwise it is one when
    // its description, lower-cased, holds one of the phrases.
    [[nodiscard]] static bool isAuthError(const std::exception& error);

    // Whether `error` is a renewal that failed only for lack of network.
    [[nodiscard]] static bool isNetworkUnavailable(const std::exception& error);
    // The same two questions of a caught failure; false for one that is no
    // std::exception or for none.
    [[nodiscard]] static bool isAuthError(const std::exception_ptr& failure);
    [[nodiscard]] static bool isNetworkUnavailable(const std::exception_ptr& failure);

    // The transport failures that token refresh reports as `networkUnavailable`.
    [[nodiscard]] static constexpr const auto& networkRelatedURLErrorCodes()
    {
        return NetworkError::networkRelatedCodes;
    }

    friend bool operator==(const AuthenticationError& a, const AuthenticationError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

} // namespace qm
