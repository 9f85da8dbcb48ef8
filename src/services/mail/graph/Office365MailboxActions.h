#pragma once

#include "models/BulkEmailAction.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "platform/CancelToken.h"
#include "services/mail/AccountSession.h"
#include "services/mail/BatchActionOutcome.h"
#include "services/mail/BatchProgress.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/RateLimitRetry.h"

#include <QCoroTask>
#include <QStringList>

namespace qm {

// The mailbox actions on Microsoft Graph: one message through its own
// move, delete or patch request, many through JSON batches of 20, all under
// the account's mailbox path ("me", or "users/<address>" for a shared
// mailbox). Requests go one at a time.
class Office365MailboxActions
{
public:
    Office365MailboxActions(const ProviderHttp& http, const RateLimitRetry& retry);

    // The Graph request of the action on one message.
    [[nodiscard]] HttpRequest buildOffice365SingleActionRequest(BulkEmailAction action, const QString& emailId,
                                                                const QString& mailboxPath,
                                                                const QString& accessToken) const;

    // Performs the action on one message with the session's token, renewed
    // once and the request sent again when it is refused. Throws
    // AuthenticationError `noAccessToken` (no token), the renewal's error,
    // `tokenExpired` (401, 403 to the renewed token), EmailFetchError -1
    // "Invalid URL" or with the refused status, and the transport's
    // NetworkError unchanged. 404 counts as done.
    [[nodiscard]] QCoro::Task<void> performOffice365BulkAction(BulkEmailAction action, Email email,
                                                               AccountSession session) const;

    // Never throws: every id ends in `succeeded` or `failed`. A token refused
    // once is renewed through the session and the batch sent again. A batch
    // refused with 401 or 403 after that, or a renewal that fails otherwise
    // than for want of network, fails it and every later id and sends
    // nothing more; a
    // request refused inside a batch fails its message (401 and 403 raising
    // the authentication flag) and the run goes on; a lost network, a batch
    // still rate-limited after three retries or refused otherwise fails that
    // batch and goes on. No single-message fallback. Once `cancel` is
    // cancelled nothing more is sent: it is checked before each batch and
    // wakes a rate-limit wait; a batch whose answer arrived keeps its
    // outcome, the batch whose wait was cut short and every id not yet sent
    // fail, and no flag is raised for it; a batch whose request the
    // program's end aborted in flight is `unanswered` instead. `listener`
    // hears of each batch's ids as it goes out, and of its successes as soon
    // as its answer has been read.
    [[nodiscard]] QCoro::Task<BatchActionOutcome> performOffice365BulkActionBatch(BulkEmailAction action,
                                                                                  QStringList emailIds,
                                                                                  AccountSession session,
                                                                                  CancelToken cancel = {},
                                                                                  BatchListener listener = {}) const;

private:
    const ProviderHttp& m_http;
    const RateLimitRetry& m_retry;
};

} // namespace qm
