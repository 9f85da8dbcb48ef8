/*
 * Turns an error kind, and the failure that caused it, into the domain, number and text that the
 * Error base carries. Both constructors take their text from the same switch.
 */
#include "services/security/EncryptionError.h"

namespace qm {

namespace {

QString describe(EncryptionError::Code code, const QString& underlying, int index)
{
    using Code = EncryptionError::Code;
    switch (code) {
    case Code::encryptionFailed:
        return QStringLiteral("Encryption failed: ") + underlying;
    case Code::decryptionFailed:
        return QStringLiteral("Decryption failed: ") + underlying;
    case Code::batchEncryptionFailed:
        // The index is filled in before the cause is appended, so a "%1" inside the cause's own
        // text stays as it is.
        return QStringLiteral("Batch encryption failed at index %1: ").arg(index) + underlying;
    case Code::batchDecryptionFailed:
        return QStringLiteral("Batch decryption failed at index %1: ").arg(index) + underlying;
    case Code::emptyInput:
        return QStringLiteral("Cannot encrypt or decrypt empty input");
    case Code::invalidInput:
        return QStringLiteral("Input data is not valid UTF-8 text");
    case Code::applicationNotUnlocked:
        return QStringLiteral("Application must be unlocked before encrypting or decrypting data");
    }
    return {};
}

QString encryptionErrorDomain()
{
    return QStringLiteral("EncryptionError");
}

} // namespace

// The base's number is the kind's place in the enum, so invalidInput gives 5; reordering the kinds
// would change the numbers.
EncryptionError::EncryptionError(Code code)
    : Error(encryptionErrorDomain(), static_cast<int>(code), describe(code, {}, 0))
    , m_code(code)
{
}

// Only the Error part of the cause is copied, not the extra fields of a subclass.
EncryptionError::EncryptionError(Code code, const Error& underlying, int index)
    : Error(encryptionErrorDomain(), static_cast<int>(code), describe(code, underlying.message(), index))
    , m_code(code)
    , m_underlying(underlying)
    , m_index(index)
{
}

} // namespace qm
