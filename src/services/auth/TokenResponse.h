#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// The token endpoint's answer to a code exchange or a refresh.
struct TokenResponse
{
    QString accessToken;
    std::optional<QString> refreshToken;
    qint64 expiresIn = 0;
    // The scopes the user granted ("scope", space-separated); none when the
    // reply does not say.
    std::optional<QStringList> grantedScopes;

    // Throws JsonDecodeError unless `body` is a JSON object with
    // "access_token" (text), "expires_in" (a whole number) and, when present,
    // "refresh_token" and "scope" (text).
    [[nodiscard]] static TokenResponse fromJson(const QByteArray& body);
};

} // namespace qm
