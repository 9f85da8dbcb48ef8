#pragma once

#include "models/BulkEmailAction.h"
#include "platform/HttpResponse.h"

#include <QStringView>

namespace qm {

// How a provider's answer to a single-message mailbox action is judged, the
// same for both providers.
class MailboxActionResponse
{
public:
    // Returns for any 2xx and for 404 (the message is already gone, so the
    // action counts as done). Throws AuthenticationError `tokenExpired` for
    // 401 and 403, and EmailFetchError with the status as code and what it
    // means to the user for every other status, 3xx included: the callers
    // say which action failed. `provider` ("Gmail", "Office 365") names it in
    // log lines and in that text.
    static void validateHttpResponse(const HttpResponse& response, BulkEmailAction action, QStringView provider);
};

} // namespace qm
