#pragma once

#include "core/Clock.h"
#include "models/EmailAccount.h"
#include "platform/CancelToken.h"
#include "platform/Endpoints.h"
#include "platform/WebAuthSession.h"
#include "services/auth/OAuthProviderConfiguration.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>

namespace qm {

class AuthCallbackRouter;
class HttpClient;
struct TokenResponse;

// OAuth 2.0 sign-in (authorisation code with state and PKCE, in the user's
// browser) for Office 365 and Gmail, and access-token refresh. Stores
// nothing: adding the account and keeping its refresh token is the caller's
// work. Lives on the main thread.
class AuthenticationService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged)

public:
    // Production values by default; tests replace what they fake.
    struct Options
    {
        Endpoints endpoints;
        QString microsoftClientId = QStringLiteral(QM_MICROSOFT_CLIENT_ID);
        QString googleClientId = QStringLiteral(QM_GOOGLE_CLIENT_ID);
        WebAuthSession::BrowserOpener browser = WebAuthSession::systemBrowser();
        Clock clock;
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
    };

    // Two constructors rather than a defaulted `Options` argument: GCC cannot
    // default-construct a nested struct with member initialisers inside its
    // enclosing class.
    AuthenticationService(HttpClient& http, AuthCallbackRouter& router, QObject* parent = nullptr);
    AuthenticationService(HttpClient& http, AuthCallbackRouter& router, Options options, QObject* parent = nullptr);

    // The instance the application context installed.
    [[nodiscard]] static AuthenticationService& shared();

    // True while a sign-in waits for the browser.
    [[nodiscard]] bool isAuthenticating() const { return m_isAuthenticating; }

    // The callback schemes the desktop must hand to the program: those of the
    // providers this build can sign in with.
    [[nodiscard]] QStringList callbackSchemes() const;

    // Signs in with the provider in the browser and completes with a new,
    // signed-in account (new id, tokens, expiry counted from when it is
    // built). Throws:
    // - "AuthError" -1 with a clear reason when this build cannot sign in
    //   with the provider (no client identifier);
    // - AuthenticationError `oauthSessionFailed` when no browser opens;
    // - WebAuthSessionError `canceledLogin` when `cancel` fires while waiting;
    // - "AuthError" -1 "Failed to get authorization code" for a callback
    //   without a code (the provider's "error" callback included);
    // - "AuthError" -1 "Token exchange failed" for any token answer but 200,
    //   and JsonDecodeError for a 200 answer that is no token reply;
    // - AuthenticationError `missingPermissions` when the answer names the
    //   scopes granted and they do not let the program change the mailbox;
    // - "AuthError" -1 "Failed to fetch user info: HTTP <status>",
    //   "Failed to parse user info: ...", "Unable to retrieve user email from
    //   provider" from the user-info lookup;
    // - NetworkError for transport failures.
    // A callback whose state is not this sign-in's never reaches it.
    [[nodiscard]] QCoro::Task<EmailAccount> authenticate(EmailProvider provider, CancelToken cancel = {});
    [[nodiscard]] QCoro::Task<EmailAccount> authenticateOffice365(CancelToken cancel = {});
    [[nodiscard]] QCoro::Task<EmailAccount> authenticateGmail(CancelToken cancel = {});

    // Spends the account's refresh token (an Office 365 refresh names the
    // sign-in's scopes again) and completes with a copy carrying
    // the new access token, expiry (now + "expires_in"), isAuthenticated true
    // and, when the answer has one, the new refresh token. The caller stores
    // the copy and its refresh token. Throws AuthenticationError
    // `noRefreshToken` (no request made), `refreshTokenRevoked` (answer
    // "invalid_grant"), `tokenRefreshFailed` (any other answer but 200),
    // `networkUnavailable` (a network-related transport failure, time-out
    // included), `missingPermissions` (an answer whose granted scopes do not
    // let the program change the mailbox); JsonDecodeError for a 200 answer that is no token reply; other
    // NetworkErrors (a cancel among them) unchanged.
    [[nodiscard]] QCoro::Task<EmailAccount> refreshToken(EmailAccount account, bool detailedLogging,
                                                         CancelToken cancel = {});

Q_SIGNALS:
    void isAuthenticatingChanged();

private:
    struct UserIdentity
    {
        QString address;
        QString name;
    };

    [[nodiscard]] OAuthProviderConfiguration providerConfiguration(EmailProvider provider) const;
    [[nodiscard]] QCoro::Task<QUrl> performOAuthFlow(QUrl url, OAuthProviderConfiguration provider, QString state,
                                                     CancelToken cancel);
    [[nodiscard]] QCoro::Task<EmailAccount> exchangeCodeForTokens(QString code, OAuthProviderConfiguration provider,
                                                                  QString codeVerifier, CancelToken cancel);
    [[nodiscard]] QCoro::Task<UserIdentity> fetchUserInfo(QString accessToken, OAuthProviderConfiguration provider,
                                                          CancelToken cancel);
    void setAuthenticating(bool value);
    // Throws AuthenticationError `missingPermissions` when the reply names the
    // scopes granted and none lets the program write.
    static void requireWritePermission(const TokenResponse& tokens, const OAuthProviderConfiguration& provider);

    HttpClient& m_http;
    Endpoints m_endpoints;
    QString m_microsoftClientId;
    QString m_googleClientId;
    AuthCallbackRouter& m_router;
    WebAuthSession::BrowserOpener m_browser;
    Clock m_clock;
    std::chrono::milliseconds m_requestTimeout;
    bool m_isAuthenticating = false;
};

} // namespace qm
