#include "services/mail/MailboxActionResponse.h"

#include "core/AppLogger.h"
#include "platform/HttpFailureText.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/ProviderHttp.h"

namespace qm {

using namespace Qt::StringLiterals;

void MailboxActionResponse::validateHttpResponse(const HttpResponse& response, BulkEmailAction action,
                                                 QStringView provider)
{
    const Logger& log = AppLogger::email();
    const int status = response.status;
    if (status <= 0)
        throw EmailFetchError(EmailFetchError::noStatus, u"No answer came from "_s + provider.toString()
                                                             + u". Check your internet connection, then try again."_s);
    if (ProviderHttp::isRefusal(status)) {
        log.error(u"%1 bulk action returned %2 - authentication failed"_s, pub(provider.toString()), status);
        throw AuthenticationError(AuthenticationError::Code::tokenExpired);
    }
    if (status == 404) {
        log.error(u"%1 bulk action returned 404 - message already moved or deleted"_s, pub(provider.toString()));
        return;
    }
    if (status < 200 || status > 299) {
        log.error(u"%1 %2 returned HTTP %3"_s, pub(provider.toString()), pub(enumToString(action)), status);
        throw EmailFetchError(status, HttpFailureText::reason(provider, status));
    }
}

} // namespace qm
