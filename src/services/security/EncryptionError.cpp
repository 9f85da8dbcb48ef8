#include "services/security/EncryptionError.h"

namespace qm {

namespace {

QString describe(EncryptionError::Kind kind, const QString& underlying, int index)
{
    using Kind = EncryptionError::Kind;
    switch (kind) {
    case Kind::encryptionFailed:
        return QStringLiteral("Encryption failed: ") + underlying;
    case Kind::decryptionFailed:
        return QStringLiteral("Decryption failed: ") + underlying;
    case Kind::batchEncryptionFailed:
        return QStringLiteral("Batch encryption failed at index %1: ").arg(index) + underlying;
    case Kind::batchDecryptionFailed:
        return QStringLiteral("Batch decryption failed at index %1: ").arg(index) + underlying;
    case Kind::emptyInput:
        return QStringLiteral("Cannot encrypt or decrypt empty input");
    case Kind::invalidInput:
        return QStringLiteral("Input data is not valid UTF-8 text");
    case Kind::applicationNotUnlocked:
        return QStringLiteral("Application must be unlocked before encrypting or decrypting data");
    }
    return {};
}

QString errorDomain()
{
    return QStringLiteral("EncryptionError");
}

} // namespace

EncryptionError::EncryptionError(Kind kind)
    : Error(errorDomain(), static_cast<int>(kind), describe(kind, {}, 0))
    , m_kind(kind)
{
}

EncryptionError::EncryptionError(Kind kind, const Error& underlying, int index)
    : Error(errorDomain(), static_cast<int>(kind), describe(kind, underlying.message(), index))
    , m_kind(kind)
    , m_underlying(underlying)
    , m_index(index)
{
}

} // namespace qm
