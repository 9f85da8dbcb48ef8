#pragma once

#include "FakeHttpServer.h"

#include "models/EmailProvider.h"
#include "platform/Endpoints.h"

#include <QMap>

#include <memory>
#include <mutex>
#include <optional>

namespace qm::test {

// The Microsoft identity platform, Google OAuth and both user-info services
// on one FakeHttpServer, behaving as the real ones do where sign-in relies on
// it. The authorisation pages agree at once: they redirect to the request's
// redirect_uri with a fresh code and the request's state (or, when denied,
// with "error", "error_description" and the state). The token endpoints
// accept a code only with the client, redirect URI and PKCE verifier it was
// issued for, and answer 400 "invalid_grant" otherwise; refresh grants get
// the scripted answer, except that the Microsoft identity platform answers a
// refresh grant without "scope" with 400 "invalid_request" (AADSTS900144),
// as it does for the refreshes it will not serve without one. Each side
// knows the refresh tokens it handed out: one that only the other side
// handed out is refused with 400 "invalid_grant", as the real services
// refuse each other's tokens, and counted (`foreignRefreshTokens`).
class FakeIdentityServer
{
public:
    static constexpr auto microsoftAuthorizePath = u"/common/oauth2/v2.0/authorize";
    static constexpr auto microsoftTokenPath = u"/common/oauth2/v2.0/token";
    static constexpr auto graphProfilePath = u"/v1.0/me";
    static constexpr auto googleAuthorizePath = u"/o/oauth2/v2/auth";
    static constexpr auto googleTokenPath = u"/token";
    static constexpr auto googleProfilePath = u"/oauth2/v2/userinfo";

    FakeIdentityServer();

    [[nodiscard]] FakeHttpServer& http() { return m_http; }
    // Every service at this server.
    [[nodiscard]] Endpoints endpoints() const { return Endpoints::allAt(m_http.baseUrl()); }

    [[nodiscard]] static QString tokenPath(EmailProvider provider);
    [[nodiscard]] static QString profilePath(EmailProvider provider);

    // {"access_token", "refresh_token" (when given), "expires_in"}.
    [[nodiscard]] static QByteArray tokenJson(const QString& accessToken, const std::optional<QString>& refreshToken,
                                              qint64 expiresIn);

    // The code the next authorisation hands out; "code-1", "code-2"... by default.
    void setNextCode(const QString& code);
    // The authorisation pages redirect with this OAuth error instead of a code.
    void denyAuthorization(const QString& error, const QString& description);
    // The answer to a code exchange that checks out.
    void setCodeExchangeAnswer(FakeResponse answer);
    // The same, for one provider's sign-ins only.
    void setCodeExchangeAnswer(EmailProvider provider, FakeResponse answer);
    // The answer to every refresh grant.
    void setRefreshAnswer(FakeResponse answer);
    // The same, for one provider's refresh grants only.
    void setRefreshAnswer(EmailProvider provider, FakeResponse answer);
    // The answer to the refresh grants that spend `refreshToken`, before the one above.
    void setRefreshAnswer(const QString& refreshToken, FakeResponse answer);
    // 400 with the OAuth error `error`, as a refused grant.
    [[nodiscard]] static FakeResponse oauthError(const QByteArray& error);
    void setProfile(EmailProvider provider, FakeResponse answer);
    // Every token reply of `provider` that succeeds names `scope` (space-
    // separated) as the scopes granted, as the real services do; none do by
    // default.
    void setGrantedScopes(EmailProvider provider, const QString& scope);

    [[nodiscard]] QList<RecordedRequest> tokenRequests(EmailProvider provider) const;
    // The refresh grants at `provider`'s token endpoint that spent a refresh
    // token the other provider handed out.
    [[nodiscard]] int foreignRefreshTokens(EmailProvider provider) const;

private:
    struct State;

    FakeHttpServer m_http;
    std::shared_ptr<State> m_state;
};

} // namespace qm::test
