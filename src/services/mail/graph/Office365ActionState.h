#pragma once

#include "models/BulkEmailAction.h"
#include "services/mail/AccountSession.h"
#include "services/mail/ActionStateMap.h"
#include "services/mail/ProviderHttp.h"

#include <QJsonArray>
#include <QStringList>

namespace qm {

// Whether Office 365 messages already stand as a mailbox action leaves them,
// read in Graph JSON batches of 20: out of the inbox for archive, spam and
// delete (the inbox folder's id looked up once), read for mark read, unread
// for mark unread. A message Graph no longer knows (404) stands so for every
// action. Changes nothing at the provider.
class Office365ActionState
{
public:
    explicit Office365ActionState(const ProviderHttp& http);

    // The ids in order, batch after batch, under the account's mailbox path.
    // Throws EmailFetchError with the status as code for a folder look-up or
    // a batch answered otherwise than 200 (a token refused once is renewed
    // through the session and the request sent again), JsonDecodeError for a
    // folder answer that does not decode, the renewal's error and
    // NetworkError; the answers of earlier batches are then lost.
    [[nodiscard]] QCoro::Task<ActionStateMap> check(BulkEmailAction action, QStringList emailIds,
                                                    AccountSession session) const;

    // One GET of the members `action` is judged by per id, in order.
    [[nodiscard]] static QJsonArray batchRequests(BulkEmailAction action, const QStringList& emailIds,
                                                  const QString& mailboxPath);
    // Reads a batch answer by request id; entries that are neither a 404 nor
    // a readable message are left out, and so is every id of an answer that
    // does not decode. `inboxFolderId` matters to the moves only.
    [[nodiscard]] static ActionStateMap parseOffice365BatchResponse(BulkEmailAction action, const QByteArray& data,
                                                                    const QStringList& emailIds,
                                                                    const QString& inboxFolderId);

private:
    [[nodiscard]] QCoro::Task<ActionStateMap> performBatch(BulkEmailAction action, QStringList emailIds,
                                                           AccountSession session, QString inboxFolderId) const;

    const ProviderHttp& m_http;
};

} // namespace qm
