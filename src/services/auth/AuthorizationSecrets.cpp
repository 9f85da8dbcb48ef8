#include "services/auth/AuthorizationSecrets.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace qm {

namespace {

constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

template <std::size_t Words>
QString randomText()
{
    std::array<quint32, Words> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words)));
    return QString::fromLatin1(bytes.toBase64(base64url));
}

} // namespace

AuthorizationSecrets AuthorizationSecrets::generate()
{
    // 32 random bytes give the 43-character verifier the PKCE rules ask for
    // at least; 16 bytes of state cannot be guessed.
    AuthorizationSecrets secrets;
    secrets.state = randomText<4>();
    secrets.codeVerifier = randomText<8>();
    secrets.codeChallenge = challengeFor(secrets.codeVerifier);
    return secrets;
}

QString AuthorizationSecrets::challengeFor(const QString& codeVerifier)
{
    const QByteArray digest = QCryptographicHash::hash(codeVerifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(base64url));
}

} // namespace qm
