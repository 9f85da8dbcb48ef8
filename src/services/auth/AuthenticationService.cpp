#include "services/auth/AuthenticationService.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "core/JsonDecodeError.h"
#include "core/SharedDefault.h"
#include "platform/AuthCallbackRouter.h"
#include "platform/HttpClient.h"
#include "platform/HttpFailureText.h"
#include "services/auth/AuthenticationError.h"
#include "services/auth/AuthorizationSecrets.h"
#include "services/auth/OAuthErrorResponse.h"
#include "services/auth/TokenResponse.h"
#include "services/auth/UserInfo.h"

#include <QElapsedTimer>
#include <QUrlQuery>

namespace qm {

namespace {

// A profile member for the log: that it is missing in the clear, an address
// or name private.
LogArg profileField(const std::optional<QString>& value)
{
    if (!value)
        return pub(QStringLiteral("nil"));
    return *value;
}

Error authError(const QString& description)
{
    return Error(QStringLiteral("AuthError"), -1, description);
}

// The callback URL for the log: the authorisation code is a credential.
QString loggableCallback(const QUrl& url)
{
    QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("code")))
        return url.toString();
    auto items = query.queryItems(QUrl::FullyEncoded);
    for (auto& [name, value] : items) {
        if (name == u"code")
            value = QStringLiteral("<private>");
    }
    query.setQueryItems(items);
    QUrl copy = url;
    copy.setQuery(query);
    return copy.toString();
}

// Each item as name=value ("nil" for an item without "="), the code
// withheld; "none" when the URL has no query part.
QString describeQueryItems(const QUrl& url)
{
    if (!url.hasQuery())
        return QStringLiteral("none");
    QStringList described;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        const QString shown = value.isNull()                        ? QStringLiteral("nil")
                              : name == u"code" && !value.isEmpty() ? QStringLiteral("<private>")
                                                                    : value;
        described.append(name + u'=' + shown);
    }
    return described.join(QStringLiteral(", "));
}

// The first "code" item decides: without a value, there is no code even if a
// later item has one.
std::optional<QString> authorizationCode(const QUrl& callback)
{
    for (const auto& [name, value] : QUrlQuery(callback).queryItems(QUrl::FullyDecoded)) {
        if (name != u"code")
            continue;
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace

AuthenticationService::AuthenticationService(HttpClient& http, AuthCallbackRouter& router, QObject* parent)
    : AuthenticationService(http, router, Options{}, parent)
{
}

AuthenticationService::AuthenticationService(HttpClient& http, AuthCallbackRouter& router, Options options,
                                             QObject* parent)
    : QObject(parent)
    , m_http(http)
    , m_endpoints(std::move(options.endpoints))
    , m_microsoftClientId(std::move(options.microsoftClientId))
    , m_googleClientId(std::move(options.googleClientId))
    , m_router(router)
    , m_browser(std::move(options.browser))
    , m_clock(std::move(options.clock))
    , m_requestTimeout(options.requestTimeout)
{
}

AuthenticationService& AuthenticationService::shared()
{
    return SharedDefault<AuthenticationService>::get();
}

QStringList AuthenticationService::callbackSchemes() const
{
    QStringList schemes;
    for (const EmailProvider provider : allCases<EmailProvider>()) {
        const OAuthProviderConfiguration configuration = providerConfiguration(provider);
        if (!configuration.unusableReason() && !schemes.contains(configuration.callbackScheme))
            schemes.append(configuration.callbackScheme);
    }
    return schemes;
}

OAuthProviderConfiguration AuthenticationService::providerConfiguration(EmailProvider provider) const
{
    const QString& clientId = provider == EmailProvider::gmail ? m_googleClientId : m_microsoftClientId;
    return OAuthProviderConfiguration::forProvider(provider, m_endpoints, clientId);
}

void AuthenticationService::setAuthenticating(bool value)
{
    if (m_isAuthenticating == value)
        return;
    m_isAuthenticating = value;
    Q_EMIT isAuthenticatingChanged();
}

QCoro::Task<EmailAccount> AuthenticationService::authenticateOffice365(CancelToken cancel)
{
    return authenticate(EmailProvider::office365, std::move(cancel));
}

QCoro::Task<EmailAccount> AuthenticationService::authenticateGmail(CancelToken cancel)
{
    return authenticate(EmailProvider::gmail, std::move(cancel));
}

QCoro::Task<EmailAccount> AuthenticationService::authenticate(EmailProvider provider, CancelToken cancel)
{
    const OAuthProviderConfiguration configuration = providerConfiguration(provider);
    if (const auto reason = configuration.unusableReason()) {
        AppLogger::auth().error(QStringLiteral("Cannot sign in with %1: %2"), pub(enumToString(provider)),
                                pub(*reason));
        throw authError(configuration.unavailableMessage());
    }
    const AuthorizationSecrets secrets = AuthorizationSecrets::generate();
    const QUrl callback =
        co_await performOAuthFlow(configuration.authorizationUrl(secrets), configuration, secrets.state, cancel);

    const auto code = authorizationCode(callback);
    if (!code) {
        AppLogger::auth().error(QStringLiteral("Failed to get authorization code from callback URL. Query items: %1"),
                                pub(describeQueryItems(callback)));
        throw authError(QStringLiteral("Failed to get authorization code"));
    }
    AppLogger::auth().debug(QStringLiteral("Received authorization code, exchanging for tokens"));
    co_return co_await exchangeCodeForTokens(*code, configuration, secrets.codeVerifier, cancel);
}

QCoro::Task<QUrl> AuthenticationService::performOAuthFlow(QUrl url, OAuthProviderConfiguration provider, QString state,
                                                          CancelToken cancel)
{
    const QString providerName = enumToString(provider.provider);
    setAuthenticating(true);
    AppLogger::auth().info(QStringLiteral("Starting OAuth flow for %1"), providerName);
    WebAuthSession session(url, provider.callbackScheme, state, m_router, m_browser);
    if (!session.start()) {
        setAuthenticating(false);
        AppLogger::auth().error(QStringLiteral("Failed to start OAuth session for %1"), providerName);
        throw AuthenticationError(AuthenticationError::Code::oauthSessionFailed);
    }
    AppLogger::auth().debug(QStringLiteral("OAuth session started successfully for %1"), providerName);

    QUrl callback;
    try {
        callback = co_await session.callback(cancel);
    } catch (const std::exception& error) {
        setAuthenticating(false);
        AppLogger::auth().error(QStringLiteral("OAuth flow failed: %1"), pub(errorDescription(error)));
        throw;
    }
    setAuthenticating(false);
    AppLogger::auth().debug(QStringLiteral("OAuth callback received: %1"), pub(loggableCallback(callback)));
    co_return callback;
}

QCoro::Task<EmailAccount> AuthenticationService::exchangeCodeForTokens(QString code,
                                                                       OAuthProviderConfiguration provider,
                                                                       QString codeVerifier, CancelToken cancel)
{
    try {
        const HttpRequest request =
            HttpRequest::form(provider.tokenEndpoint,
                              {
                                  {QStringLiteral("client_id"), provider.clientId},
                                  {QStringLiteral("code"), code},
                                  {QStringLiteral("redirect_uri"), provider.redirectUri},
                                  {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                  {QStringLiteral("code_verifier"), codeVerifier},
                              })
                .setTimeout(m_requestTimeout);
        const HttpResponse response = co_await m_http.send(request, cancel);
        if (response.status != 200) {
            AppLogger::auth().error(QStringLiteral("Token exchange failed with status: %1"), response.status);
            throw authError(QStringLiteral("Token exchange failed"));
        }
        const TokenResponse tokens = TokenResponse::fromJson(response.body);
        requireWritePermission(tokens, provider);

        AppLogger::auth().debug(QStringLiteral("Token exchange successful, fetching user info"));
        const UserIdentity identity = co_await fetchUserInfo(tokens.accessToken, provider, cancel);

        AppLogger::auth().info(QStringLiteral("Authentication successful for user: %1"), identity.address);
        co_return EmailAccount{
            .id = QUuid::createUuid(),
            .email = identity.address,
            .provider = provider.provider,
            .displayName = identity.name,
            .isAuthenticated = true,
            .accessToken = tokens.accessToken,
            .refreshToken = tokens.refreshToken,
            .tokenExpiry = m_clock.now().addSecs(tokens.expiresIn),
        };
    } catch (const std::exception& error) {
        AppLogger::auth().error(QStringLiteral("Token exchange error: %1"), pub(errorDescription(error)));
        throw;
    }
}

QCoro::Task<AuthenticationService::UserIdentity> AuthenticationService::fetchUserInfo(
    QString accessToken, OAuthProviderConfiguration provider, CancelToken cancel)
{
    const HttpResponse response = co_await m_http.send(
        HttpRequest::get(provider.userInfoEndpoint).setBearerToken(accessToken).setTimeout(m_requestTimeout), cancel);
    const QString bodyText = response.utf8Body().value_or(QStringLiteral("Unable to decode response"));
    if (response.status != 200) {
        AppLogger::auth().error(QStringLiteral("User info fetch failed with status %1: %2"), response.status,
                                pub(bodyText));
        throw authError(HttpFailureText::failed(u"Could not read the account's details after signing in.",
                                                u"The sign-in service", response.status));
    }

    AppLogger::auth().debug(QStringLiteral("Received user info response, attempting to decode JSON"));
    UserInfo info;
    try {
        info = UserInfo::fromJson(response.body);
    } catch (const JsonDecodeError& error) {
        AppLogger::auth().error(QStringLiteral("Failed to decode user info JSON: %1. Response: %2"),
                                pub(error.message()), pub(bodyText));
        throw authError(QStringLiteral("Failed to parse user info: ") + error.message());
    }
    AppLogger::auth().debug(QStringLiteral("Successfully decoded user info JSON"));

    const auto address = info.address();
    if (!address) {
        AppLogger::auth().error(QStringLiteral("No email found in user info. email=%1, mail=%2"),
                                profileField(info.email), profileField(info.mail));
        throw authError(QStringLiteral("Unable to retrieve user email from provider"));
    }
    const QString name = info.nameFor(*address);
    AppLogger::auth().debug(QStringLiteral("Successfully extracted user info: email=%1, name=%2"), *address, name);
    co_return UserIdentity{*address, name};
}

void AuthenticationService::requireWritePermission(const TokenResponse& tokens,
                                                   const OAuthProviderConfiguration& provider)
{
    // Without the permission every write of a category would be refused while
    // the mailbox still reads, each as if its message were at fault: the
    // account must sign in again and grant it. A reply that names no scopes
    // is taken at its word.
    if (!tokens.grantedScopes || provider.grantsWrite(*tokens.grantedScopes))
        return;
    AppLogger::auth().error(QStringLiteral("%1 granted no permission to change mail; granted: %2"),
                            enumToString(provider.provider), pub(tokens.grantedScopes->join(u' ')));
    throw AuthenticationError(AuthenticationError::Code::missingPermissions);
}

QCoro::Task<EmailAccount> AuthenticationService::refreshToken(EmailAccount account, bool detailedLogging,
                                                              CancelToken cancel)
{
    // An empty token is as good as none, and the provider would only refuse it.
    if (!account.refreshToken || account.refreshToken->isEmpty())
        throw AuthenticationError(AuthenticationError::Code::noRefreshToken);
    const Logger& log = AppLogger::auth();
    QElapsedTimer elapsed;
    elapsed.start();
    log.info(QStringLiteral("Refreshing token for account: %1"), account.email);
    if (account.tokenExpiry) {
        log.detailed(QStringLiteral("Token expiry for '%1': %2 (expired %3s ago)")
                         .arg(account.email, json::formatIso8601(*account.tokenExpiry))
                         .arg(account.tokenExpiry->secsTo(m_clock.now())),
                     detailedLogging);
    }

    const OAuthProviderConfiguration provider = providerConfiguration(account.provider);
    QList<HttpRequest::Field> fields{
        {QStringLiteral("client_id"), provider.clientId},
        {QStringLiteral("refresh_token"), *account.refreshToken},
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
    };
    // The Microsoft identity platform refuses some refreshes that do not name
    // the scopes of the sign-in again; Google keeps them with the grant.
    if (account.provider == EmailProvider::office365)
        fields.append({QStringLiteral("scope"), provider.scope});
    const HttpRequest request = HttpRequest::form(provider.tokenEndpoint, fields).setTimeout(m_requestTimeout);
    HttpResponse response;
    try {
        response = co_await m_http.send(request, cancel);
    } catch (const NetworkError& error) {
        if (!error.isNetworkRelated())
            throw;
        log.info(QStringLiteral("Token refresh failed due to network issue for %1: %2"), account.email,
                 pub(error.message()));
        throw AuthenticationError(AuthenticationError::Code::networkUnavailable);
    }

    if (response.status != 200) {
        log.error(QStringLiteral("Token refresh failed with status: %1"), response.status);
        if (const auto oauthError = OAuthErrorResponse::fromJson(response.body)) {
            log.error(QStringLiteral("OAuth error: %1 - %2"), oauthError->error,
                      oauthError->errorDescription.value_or(QStringLiteral("no description")));
            if (oauthError->error == u"invalid_grant") {
                log.error(QStringLiteral("Refresh token invalid for %1 - requires full re-authentication"),
                          account.email);
                throw AuthenticationError(AuthenticationError::Code::refreshTokenRevoked);
            }
        }
        throw AuthenticationError(AuthenticationError::Code::tokenRefreshFailed);
    }

    const TokenResponse tokens = TokenResponse::fromJson(response.body);
    requireWritePermission(tokens, provider);
    EmailAccount refreshed = std::move(account);
    refreshed.accessToken = tokens.accessToken;
    if (tokens.refreshToken) {
        refreshed.refreshToken = tokens.refreshToken;
        log.info(QStringLiteral("Token refresh successful with new refresh token for: %1"), refreshed.email);
    } else {
        log.info(QStringLiteral("Token refresh successful, keeping existing refresh token for: %1"), refreshed.email);
    }
    refreshed.tokenExpiry = m_clock.now().addSecs(tokens.expiresIn);
    refreshed.isAuthenticated = true;
    log.detailed(QStringLiteral("Token refresh completed for '%1' in %2s, new expiry: %3")
                     .arg(refreshed.email, QString::asprintf("%.2f", double(elapsed.elapsed()) / 1000.0),
                          json::formatIso8601(*refreshed.tokenExpiry)),
                 detailedLogging);
    co_return refreshed;
}

} // namespace qm
