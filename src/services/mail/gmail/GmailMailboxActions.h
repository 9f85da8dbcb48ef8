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

#include <optional>

namespace qm {

// The mailbox actions on Gmail: one message through its "/modify" or
// "/trash" request, many through batchModify (up to 1000 ids) or, for
// delete, multipart trash batches (up to 100 ids), with a one-request-per-
// message fallback for a batch Gmail refuses. Requests go one at a time.
class GmailMailboxActions
{
public:
    static constexpr qsizetype batchModifyLimit = 1000;

    GmailMailboxActions(const ProviderHttp& http, const RateLimitRetry& retry);

    struct LabelChanges
    {
        QStringList addLabelIds;
        QStringList removeLabelIds;
    };
    // Archive removes INBOX; spam adds SPAM and removes INBOX; read removes
    // UNREAD; unread adds it; delete changes no label.
    [[nodiscard]] static LabelChanges buildGmailBatchModifyLabels(BulkEmailAction action);

    // POST on the message's "/trash" (no body, no Content-Type) for delete,
    // else on its "/modify" with the label changes as JSON. None when the id
    // forms no request (an empty id).
    [[nodiscard]] std::optional<HttpRequest> buildGmailSingleActionRequest(BulkEmailAction action,
                                                                           const QString& emailId,
                                                                           const QString& accessToken) const;

    // Performs the action on one message with the session's token, renewed
    // once and the request sent again when it is refused. Throws
    // AuthenticationError `noAccessToken` (no token), the renewal's error,
    // `tokenExpired` (401, 403 to the renewed token), EmailFetchError -1
    // "Invalid URL" or with the refused status, and the transport's
    // NetworkError unchanged. 404 counts as done.
    [[nodiscard]] QCoro::Task<void> performGmailBulkAction(BulkEmailAction action, Email email,
                                                           AccountSession session) const;

    // The batch operations never throw: every id ends in `succeeded` or
    // `failed`. A token refused once is renewed through the session and the
    // request sent again. A 401 or 403 to the renewed token, or a renewal
    // that fails, fails the batch and every later id and sends nothing more
    // (a renewal that found no network raises the network flag instead of
    // the authentication flag); a lost network fails the batch and goes on; a batch still
    // rate-limited after three retries fails; any other refusal is retried
    // one message at a time. Once `cancel` is cancelled nothing more is sent:
    // it is checked before each request and wakes a rate-limit wait; a batch
    // whose answer arrived keeps its outcome, the batch whose wait was cut
    // short and every id not yet sent fail, and no flag is raised for it; a
    // request the program's end aborted in flight leaves its ids
    // `unanswered`. `listener` hears of each request (a batch, or one message
    // of the fallback) as it goes out, and of its successes as soon as it has
    // been answered.
    [[nodiscard]] QCoro::Task<BatchActionOutcome> performGmailBatchModify(BulkEmailAction action, QStringList emailIds,
                                                                          AccountSession session,
                                                                          CancelToken cancel = {},
                                                                          BatchListener listener = {}) const;
    // Trash batches answered 200 are read part by part: a part answered 401
    // or 403 fails its message and raises the authentication flag.
    [[nodiscard]] QCoro::Task<BatchActionOutcome> performGmailBatchTrash(QStringList emailIds, AccountSession session,
                                                                         CancelToken cancel = {},
                                                                         BatchListener listener = {}) const;
    // One request per id, no rate-limit retry. A refusal of the renewed
    // token, a failed renewal or a lost network fails that id and every
    // later one and stops; so does a cancel (checked before each request)
    // for the ids not yet sent, the one aborted in flight left unanswered.
    [[nodiscard]] QCoro::Task<BatchActionOutcome> performGmailSingleEmailFallback(BulkEmailAction action,
                                                                                  QStringList emailIds,
                                                                                  AccountSession session,
                                                                                  CancelToken cancel = {},
                                                                                  BatchListener listener = {}) const;

private:
    [[nodiscard]] RateLimitRetry::Operation sendOnce(HttpRequest request, AccountSession session) const;

    const ProviderHttp& m_http;
    const RateLimitRetry& m_retry;
};

} // namespace qm
