#include "services/mail/DeltaSyncError.h"

namespace qm {

DeltaSyncError::DeltaSyncError(int code, const QString& description)
    : DeltaSyncError(QString::fromUtf16(errorDomain), code, description)
{
}

DeltaSyncError::DeltaSyncError(QString domain, int code, QString description)
    : Error(std::move(domain), code, std::move(description))
{
}

DeltaSyncError DeltaSyncError::tokenExpired()
{
    // Worded without any sign-in vocabulary: a lost feed position is healed
    // by starting the feed again, never by asking the user to sign in.
    return {QString::fromUtf16(tokenExpiredDomain), 0,
            QStringLiteral("The stored sync position is no longer accepted by the mail provider.")};
}

bool DeltaSyncError::isTokenExpired() const
{
    return domain() == tokenExpiredDomain;
}

} // namespace qm
