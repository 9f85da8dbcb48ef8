#pragma once

#include <QString>

namespace qm {

// The per-sign-in secrets that tie a callback and a code exchange to the
// sign-in that started them: the "state" the callback must echo, and the PKCE
// code verifier whose S256 challenge goes into the authorisation URL.
struct AuthorizationSecrets
{
    QString state;
    QString codeVerifier;
    QString codeChallenge;

    // Fresh random values from the secure generator.
    [[nodiscard]] static AuthorizationSecrets generate();
    // BASE64URL(SHA-256(ASCII(verifier))) without padding.
    [[nodiscard]] static QString challengeFor(const QString& codeVerifier);
};

} // namespace qm
