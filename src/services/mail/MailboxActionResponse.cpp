#include "services/mail/MailboxActionResponse.h"

#include "core/AppLogger.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/ProviderHttp.h"

namespace qm {

using namespace Qt::StringLiterals;

void MailboxActionResponse::validateHttpResponse(const HttpResponse& response, BulkEmailAction action,
                                                 QStringView provider)
{
    const Logger& log = AppLogger::email();
    const QString actionText = enumToString(action);
    const int status = response.status;
    if (status <= 0)
        throw EmailFetchError(EmailFetchError::noStatus, u"Failed to "_s + actionText + u" email: Invalid response"_s);
    if (ProviderHttp::isRefusal(status)) {
        log.error(u"%1 bulk action returned %2 - authentication failed"_s, pub(provider.toString()), status);
        throw AuthenticationError(AuthenticationError::Code::tokenExpired);
    }
    if (status == 404) {
        log.error(u"%1 bulk action returned 404 - message already moved or deleted"_s, pub(provider.toString()));
        return;
    }
    if (status < 200 || status > 299)
        throw EmailFetchError(status, u"Failed to "_s + actionText + u" email: HTTP "_s + QString::number(status));
}

} // namespace qm
