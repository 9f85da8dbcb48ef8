#pragma once

#include "models/EmailProvider.h"
#include "platform/Endpoints.h"
#include "platform/HttpRequest.h"
#include "services/auth/AuthorizationSecrets.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace qm {

// What sign-in and token refresh need to know of one provider.
struct OAuthProviderConfiguration
{
    EmailProvider provider = EmailProvider::office365;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    QUrl userInfoEndpoint;
    QString clientId;
    QString redirectUri;
    // The scheme of `redirectUri`: the callbacks the sign-in waits for.
    QString callbackScheme;
    // Space-separated, in order.
    QString scope;
    // The provider's own authorisation items after "scope".
    QList<HttpRequest::Field> extraAuthorizationItems;
    // Any one of these, granted, lets the program change the mailbox's
    // categories or labels.
    QStringList writeScopes;

    [[nodiscard]] static OAuthProviderConfiguration office365(const Endpoints& endpoints, const QString& clientId);
    // The redirect URI is the reversed client-id scheme; both stay empty when
    // `clientId` has no such form (see `googleCallbackScheme`).
    [[nodiscard]] static OAuthProviderConfiguration gmail(const Endpoints& endpoints, const QString& clientId);
    [[nodiscard]] static OAuthProviderConfiguration forProvider(EmailProvider provider, const Endpoints& endpoints,
                                                                const QString& clientId);

    // "1234-abc.apps.googleusercontent.com" gives
    // "com.googleusercontent.apps.1234-abc": the three trailing labels
    // reversed in front of the leading part. None for an identifier with
    // fewer than four labels or an empty label.
    [[nodiscard]] static std::optional<QString> googleCallbackScheme(const QString& clientId);

    // The authorisation page for one sign-in: client_id, response_type,
    // redirect_uri, scope, the provider's own items, then state,
    // code_challenge and code_challenge_method, each value percent-encoded.
    [[nodiscard]] QUrl authorizationUrl(const AuthorizationSecrets& secrets) const;

    // Whether `granted`, the scopes of a token reply, hold one of `writeScopes`
    // (compared without regard to case).
    [[nodiscard]] bool grantsWrite(const QStringList& granted) const;

    // None when sign-in is possible; otherwise the reason, for the log: it
    // names the build variable that lacks the client identifier.
    [[nodiscard]] std::optional<QString> unusableReason() const;
    // What the user is told when sign-in is not possible: that this build
    // cannot sign in to the provider, in the user's words.
    [[nodiscard]] QString unavailableMessage() const;
};

} // namespace qm
