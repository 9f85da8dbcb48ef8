#include "platform/CipherError.h"

namespace qm {

namespace {

QString describe(CipherError::Code code)
{
    switch (code) {
    case CipherError::Code::incorrectParameterSize:
        return QStringLiteral("The encrypted data is incomplete or has the wrong size.");
    case CipherError::Code::authenticationFailure:
        return QStringLiteral("The encrypted data could not be verified. It is damaged or was "
                              "encrypted with a different key.");
    case CipherError::Code::cipherFailure:
        return QStringLiteral("The encryption library failed.");
    case CipherError::Code::randomGeneratorFailure:
        return QStringLiteral("The system's secure random number generator failed.");
    }
    return {};
}

} // namespace

CipherError::CipherError(Code code)
    : Error(QStringLiteral("CipherError"), static_cast<int>(code), describe(code))
    , m_code(code)
{
}

} // namespace qm
