#pragma once

#include "core/DateCoding.h"
#include "models/EmailProvider.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

class QJsonObject;

namespace qm {

class Clock;

// One connected mailbox with its OAuth state. The tokens live in memory only:
// the settings form (`toSettingsJson`) never carries them; refresh tokens are
// kept in the keychain instead.
struct EmailAccount
{
    QUuid id;
    // For a shared Office 365 mailbox, the shared mailbox's own address.
    QString email;
    // The address signed in with when `email` is a shared mailbox; none otherwise.
    std::optional<QString> loginEmail;
    EmailProvider provider = EmailProvider::office365;
    QString displayName;
    bool isAuthenticated = false;
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> tokenExpiry;
    // Added to the categorisation prompt for this account's mail.
    std::optional<QString> customInstructions;

    // True when there is no access token or no expiry, or the expiry has
    // come. The refresh token plays no part; an empty access token counts as present.
    [[nodiscard]] bool needsReauthentication(const Clock& clock) const;

    // A copy with both tokens cleared.
    [[nodiscard]] EmailAccount withoutTokens() const;
    // A copy holding `source`'s tokens, expiry and signed-in flag; every
    // other field stays this account's own.
    [[nodiscard]] EmailAccount withTokensOf(const EmailAccount& source) const;

    // The full record, tokens included.
    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // The form kept in the settings store and export documents: no tokens.
    [[nodiscard]] QJsonObject toSettingsJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // Throws JsonDecodeError; no partial account results.
    [[nodiscard]] static EmailAccount fromJson(const QJsonObject& object,
                                               DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const EmailAccount&, const EmailAccount&) = default;
};

[[nodiscard]] size_t qHash(const EmailAccount& account, size_t seed = 0);

} // namespace qm
