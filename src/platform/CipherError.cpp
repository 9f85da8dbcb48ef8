#include "platform/CipherError.h"

namespace qm {

namespace {

QString describe(CipherError::Kind kind)
{
    switch (kind) {
    case CipherError::Kind::incorrectParameterSize:
        return QStringLiteral("The encrypted data is incomplete or has the wrong size.");
    case CipherError::Kind::authenticationFailure:
        return QStringLiteral("The encrypted data could not be verified. It is damaged or was "
                              "encrypted with a different key.");
    case CipherError::Kind::cipherFailure:
        return QStringLiteral("The encryption library failed.");
    case CipherError::Kind::randomGeneratorFailure:
        return QStringLiteral("The system's secure random number generator failed.");
    }
    return {};
}

} // namespace

CipherError::CipherError(Kind kind)
    : Error(QStringLiteral("CipherError"), static_cast<int>(kind), describe(kind))
    , m_kind(kind)
{
}

} // namespace qm
