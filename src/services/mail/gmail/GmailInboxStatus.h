#pragma once

#include "services/mail/AccountSession.h"
#include "services/mail/InboxStatusMap.h"
#include "services/mail/ProviderHttp.h"

#include <QStringList>

namespace qm {

// Whether Gmail messages are still in the inbox, asked in multipart batches
// of at most 100 messages, each part reading one message's label ids.
class GmailInboxStatus
{
public:
    static constexpr qsizetype batchSize = 100;

    explicit GmailInboxStatus(const ProviderHttp& http);

    // The ids in order, batch after batch; a later answer for an id replaces
    // an earlier one. The first batch that fails ends the check with its
    // error and nothing of the earlier batches. Throws EmailFetchError with
    // the status as code and "Gmail batch status check failed: HTTP
    // <status>" for any answer but 200 (no retry, also not on 429; a token
    // refused once is renewed through the session and the batch sent again);
    // the renewal's error; NetworkError.
    [[nodiscard]] QCoro::Task<InboxStatusMap> check(QStringList emailIds, AccountSession session) const;

    // One batch of at most 100 ids.
    [[nodiscard]] QCoro::Task<InboxStatusMap> performBatch(QStringList emailIds, AccountSession session) const;

    // The multipart body asking for the label ids of every message, in order.
    [[nodiscard]] QByteArray batchBody(const QStringList& emailIds, const QString& boundary) const;

    // Reads a batch answer, split at the boundary its Content-Type declares,
    // pairing its parts with `emailIds` by order: a part that reports 404
    // gives false; one whose JSON has "labelIds" gives whether they hold
    // "INBOX"; any other part gives true. Ids without a part, and all ids of
    // an answer that declares no boundary or is not UTF-8, are left out.
    [[nodiscard]] static InboxStatusMap parseGmailBatchResponse(const HttpResponse& response,
                                                                const QStringList& emailIds);

    // The message's label ids in an answer part; none when the part holds no
    // readable label list.
    [[nodiscard]] static std::optional<QStringList> labelIdsIn(const QString& piece);
    // An answer part that says the message is gone (404).
    [[nodiscard]] static bool reportsGone(const QString& piece);

private:
    const ProviderHttp& m_http;
};

} // namespace qm
