#include "platform/WebAuthSessionError.h"

namespace qm {

WebAuthSessionError::WebAuthSessionError(Code code)
    : Error(QString::fromUtf16(errorDomain), int(code), QStringLiteral("The sign-in was cancelled."))
    , m_code(code)
{
}

} // namespace qm
