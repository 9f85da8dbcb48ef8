#pragma once

#include "services/mail/AccountSession.h"
#include "services/mail/InboxStatusMap.h"
#include "services/mail/ProviderHttp.h"

#include <QJsonArray>
#include <QStringList>

namespace qm {

// Whether Office 365 messages are still in the inbox: the inbox folder's id
// is looked up once, then the messages' parent folders are read in Graph
// JSON batches of at most 20.
class Office365InboxStatus
{
public:
    static constexpr qsizetype batchSize = 20;

    explicit Office365InboxStatus(const ProviderHttp& http);

    // The ids in order, batch after batch, under the account's mailbox path;
    // a later answer for an id replaces an earlier one. A failure of the
    // folder look-up or of any batch ends the check with its error and
    // nothing of the earlier batches. Throws EmailFetchError with the status
    // as code ("Failed to get inbox folder ID: HTTP <status>", "Office 365
    // batch status check failed: HTTP <status>") for any answer but 200 (no
    // retry, also not on 429; a token refused once is renewed through the
    // session and the request sent again); the renewal's error;
    // JsonDecodeError for a folder answer that does not decode; NetworkError.
    [[nodiscard]] QCoro::Task<InboxStatusMap> check(QStringList emailIds, AccountSession session) const;

    [[nodiscard]] QCoro::Task<QString> inboxFolderId(AccountSession session) const;

    // One batch of at most 20 ids.
    [[nodiscard]] QCoro::Task<InboxStatusMap> performBatch(QStringList emailIds, AccountSession session,
                                                           QString inboxFolderId) const;

    // One GET of the parent folder per id, in order, ids as their position.
    [[nodiscard]] static QJsonArray batchRequests(const QStringList& emailIds, const QString& mailboxPath);

    // Reads a batch answer, pairing entries with `emailIds` by their id: 404
    // gives false; a parent folder gives whether it is the inbox; any other
    // entry gives true. Entries naming no position are skipped; positions
    // without an entry are left out. An answer that does not decode is
    // logged and gives an empty map.
    [[nodiscard]] static InboxStatusMap parseOffice365BatchResponse(const QByteArray& data, const QStringList& emailIds,
                                                                    const QString& inboxFolderId);

private:
    const ProviderHttp& m_http;
};

} // namespace qm
