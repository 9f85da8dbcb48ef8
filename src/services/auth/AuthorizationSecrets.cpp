#include "services/auth/AuthorizationSecrets.h"

#include "platform/SecureRandom.h"

#include <QCryptographicHash>

namespace qm {

namespace {

constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QString randomText(qsizetype bytes)
{
    return QString::fromLatin1(SecureRandom::bytes(bytes).toBase64(base64url));
}

} // namespace

AuthorizationSecrets AuthorizationSecrets::generate()
{
    // 32 random bytes give the 43-character verifier the PKCE rules ask for
    // at least; 16 bytes of state cannot be guessed.
    AuthorizationSecrets secrets;
    secrets.state = randomText(16);
    secrets.codeVerifier = randomText(32);
    secrets.codeChallenge = challengeFor(secrets.codeVerifier);
    return secrets;
}

QString AuthorizationSecrets::challengeFor(const QString& codeVerifier)
{
    const QByteArray digest = QCryptographicHash::hash(codeVerifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(base64url));
}

} // namespace qm
