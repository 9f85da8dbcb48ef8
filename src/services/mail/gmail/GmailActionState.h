#pragma once

#include "models/BulkEmailAction.h"
#include "services/mail/AccountSession.h"
#include "services/mail/ActionStateMap.h"
#include "services/mail/ProviderHttp.h"

#include <QStringList>

namespace qm {

// Whether Gmail messages already stand as a mailbox action leaves them, read
// from their label ids in multipart batches of 100: out of the inbox for
// archive, spam and delete, without UNREAD for mark read, with it for mark
// unread. A message Gmail no longer knows stands so for every action.
// Changes nothing at the provider.
class GmailActionState
{
public:
    explicit GmailActionState(const ProviderHttp& http);

    // The ids in order, batch after batch. Throws EmailFetchError with the
    // status as code for a batch answered otherwise than 200 (a token refused
    // once is renewed through the session and the batch sent again), the
    // renewal's error and NetworkError; the answers of earlier batches are
    // then lost.
    [[nodiscard]] QCoro::Task<ActionStateMap> check(BulkEmailAction action, QStringList emailIds,
                                                    AccountSession session) const;

    // Reads a batch answer, pairing its parts with `emailIds` by order; parts
    // that are neither a 404 nor a readable label list are left out.
    [[nodiscard]] static ActionStateMap parseGmailBatchResponse(BulkEmailAction action, const HttpResponse& response,
                                                                const QStringList& emailIds);

    // Whether a message with these label ids stands as `action` leaves it.
    [[nodiscard]] static bool standsAsLeftBy(BulkEmailAction action, const QStringList& labelIds);

private:
    [[nodiscard]] QCoro::Task<ActionStateMap> performBatch(BulkEmailAction action, QStringList emailIds,
                                                           AccountSession session) const;

    const ProviderHttp& m_http;
};

} // namespace qm
