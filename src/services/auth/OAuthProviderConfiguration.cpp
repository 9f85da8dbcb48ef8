#include "services/auth/OAuthProviderConfiguration.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr auto graphResource = u"https://graph.microsoft.com";
constexpr auto googleScopeBase = u"https://www.googleapis.com";

} // namespace

OAuthProviderConfiguration OAuthProviderConfiguration::office365(const Endpoints& endpoints, const QString& clientId)
{
    const QString graph = QString::fromUtf16(graphResource);
    return {
        .provider = EmailProvider::office365,
        .authorizationEndpoint =
            Endpoints::url(endpoints.microsoftIdentity, QStringLiteral("/common/oauth2/v2.0/authorize")),
        .tokenEndpoint = Endpoints::url(endpoints.microsoftIdentity, QStringLiteral("/common/oauth2/v2.0/token")),
        .userInfoEndpoint = Endpoints::url(endpoints.graph, QStringLiteral("/v1.0/me")),
        .clientId = clientId,
        .redirectUri = QStringLiteral("quillmarsh://auth/callback"),
        .callbackScheme = QStringLiteral("quillmarsh"),
        .scope = QStringList{graph + u"/Mail.ReadWrite"_s, graph + u"/Mail.ReadWrite.Shared"_s,
                             graph + u"/MailboxSettings.ReadWrite"_s, graph + u"/User.Read"_s,
                             QStringLiteral("offline_access")}
                     .join(u' '),
        .extraAuthorizationItems = {{QStringLiteral("response_mode"), QStringLiteral("query")}},
        // The identity platform may name a Graph permission with or without
        // its resource.
        .writeScopes = {graph + u"/Mail.ReadWrite"_s, QStringLiteral("Mail.ReadWrite")},
    };
}

OAuthProviderConfiguration OAuthProviderConfiguration::gmail(const Endpoints& endpoints, const QString& clientId)
{
    const QString google = QString::fromUtf16(googleScopeBase);
    const QString scheme = googleCallbackScheme(clientId).value_or(QString());
    return {
        .provider = EmailProvider::gmail,
        .authorizationEndpoint = Endpoints::url(endpoints.googleAccounts, QStringLiteral("/o/oauth2/v2/auth")),
        .tokenEndpoint = Endpoints::url(endpoints.googleOAuth, QStringLiteral("/token")),
        .userInfoEndpoint = Endpoints::url(endpoints.googleApis, QStringLiteral("/oauth2/v2/userinfo")),
        .clientId = clientId,
        .redirectUri = scheme.isEmpty() ? QString() : scheme + QStringLiteral(":/oauth2redirect"),
        .callbackScheme = scheme,
        .scope = QStringList{QStringLiteral("openid"), google + u"/auth/userinfo.email"_s,
                             google + u"/auth/gmail.modify"_s, google + u"/auth/gmail.readonly"_s}
                     .join(u' '),
        .extraAuthorizationItems = {{QStringLiteral("access_type"), QStringLiteral("offline")},
                                    {QStringLiteral("prompt"), QStringLiteral("consent")}},
        // Google's consent screen lets the user leave out any scope but
        // "openid"; the full mail scope covers the labels too.
        .writeScopes = {google + u"/auth/gmail.modify"_s, QStringLiteral("https://mail.google.com/")},
    };
}

OAuthProviderConfiguration OAuthProviderConfiguration::forProvider(EmailProvider provider, const Endpoints& endpoints,
                                                                   const QString& clientId)
{
    return provider == EmailProvider::gmail ? gmail(endpoints, clientId) : office365(endpoints, clientId);
}

std::optional<QString> OAuthProviderConfiguration::googleCallbackScheme(const QString& clientId)
{
    const QStringList labels = clientId.split(u'.');
    if (labels.size() < 4 || labels.contains(QString()))
        return std::nullopt;
    const qsizetype leading = labels.size() - 3;
    const QStringList domain = labels.mid(leading);
    const QString scheme = QStringList{domain[2], domain[1], domain[0], labels.mid(0, leading).join(u'.')}.join(u'.');
    return scheme.toLower();
}

bool OAuthProviderConfiguration::grantsWrite(const QStringList& granted) const
{
    return std::any_of(writeScopes.cbegin(), writeScopes.cend(),
                       [&granted](const QString& scope) { return granted.contains(scope, Qt::CaseInsensitive); });
}

QUrl OAuthProviderConfiguration::authorizationUrl(const AuthorizationSecrets& secrets) const
{
    QList<HttpRequest::Field> items{
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("scope"), scope},
    };
    items += extraAuthorizationItems;
    items += {
        {QStringLiteral("state"), secrets.state},
        {QStringLiteral("code_challenge"), secrets.codeChallenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    QUrl url = authorizationEndpoint;
    url.setQuery(QString::fromLatin1(HttpRequest::formEncode(items)), QUrl::StrictMode);
    return url;
}

std::optional<QString> OAuthProviderConfiguration::unusableReason() const
{
    const bool google = provider == EmailProvider::gmail;
    const QString vendor = google ? QStringLiteral("Google") : QStringLiteral("Microsoft");
    const QString variable = google ? QStringLiteral("QM_GOOGLE_CLIENT_ID") : QStringLiteral("QM_MICROSOFT_CLIENT_ID");
    if (clientId.trimmed().isEmpty())
        return QStringLiteral("Signing in with %1 is not available: this build of Quillmarsh has no %1 client "
                              "identifier (%2).")
            .arg(vendor, variable);
    if (callbackScheme.isEmpty())
        return QStringLiteral("Signing in with %1 is not available: the %1 client identifier of this build (%2) "
                              "is not in the expected form.")
            .arg(vendor, variable);
    return std::nullopt;
}

QString OAuthProviderConfiguration::unavailableMessage() const
{
    return QStringLiteral("This version of Quillmarsh cannot sign in to %1 accounts.")
        .arg(provider == EmailProvider::gmail ? QStringLiteral("Gmail") : QStringLiteral("Office 365"));
}

} // namespace qm
