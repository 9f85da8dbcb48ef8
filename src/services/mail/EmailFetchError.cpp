#include "services/mail/EmailFetchError.h"

namespace qm {

EmailFetchError::EmailFetchError(int code, const QString& description)
    : Error(QString::fromUtf16(errorDomain), code, description)
{
}

EmailFetchError::EmailFetchError(int code, const QString& description, std::exception_ptr underlying)
    : Error(QString::fromUtf16(errorDomain), code, description, std::move(underlying))
{
}

EmailFetchError EmailFetchError::invalidUrl()
{
    return {noStatus, QStringLiteral("Invalid URL")};
}

EmailFetchError EmailFetchError::refusedForMessage(QStringView service)
{
    return {noStatus, service.toString()
                          + QStringLiteral(" refuses changes to this email, though it accepts the account's other "
                                           "requests.")};
}

bool EmailFetchError::hasCode(const std::exception& error, int code)
{
    const auto* fetchError = dynamic_cast<const EmailFetchError*>(&error);
    return fetchError && fetchError->code() == code;
}

} // namespace qm
