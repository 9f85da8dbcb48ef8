#pragma once

#include "services/mail/AccountSession.h"
#include "services/mail/DeltaSyncResult.h"
#include "services/mail/FetchedEmails.h"

#include <QSet>
#include <QUrl>

namespace qm {

class EmailFetchService;

// Keeps a Gmail account in step through the mailbox's history list: from a
// stored history id, page by page, added and sent messages read in full,
// label changes of the inbox and read state turned into status records, and
// deletions passed on. Also finds a first history id for an account that has
// none. Requests go one at a time.
class GmailHistorySync
{
public:
    // A pass reads at most this many history pages; a longer history
    // resumes in the next pass where this one stopped.
    static constexpr int pageLimit = 50;

    explicit GmailHistorySync(EmailFetchService& service);

    // One pass from `startHistoryId`. Renews a lapsed token first through
    // the session (which hands the renewed account on, as it does one renewed
    // while the label names are listed; the latter also serves the rest of
    // the pass). Added messages whose id is in `existingEmailIds` go to
    // `updatedEmails`, the others to `newEmails`; sent ones are marked not in
    // the inbox. Per page, `updatedEmails` receives inbox records, then the
    // known messages read in full, then read records, then archived records.
    // `newHistoryId` is the mailbox's history id when the history was read
    // to its end; when the pass stopped early (page limit, a page that is no
    // JSON object) it is the last history record handled, so that nothing
    // unhandled is ever skipped. `categoryLabelsTakenOff` names the messages
    // that lost a category label of the program's, by the label names the
    // pass knows (which keep a label deleted since); a label the pass cannot
    // name that is no system label's counts as possibly one.
    // An added message that no later pass could read either is logged and
    // left out, so that it never holds the position back: one gone since
    // (404), refused with any other 4xx than 401, 403, 408 and 429, or whose
    // answer does not decode. Any other failure to read one fails the pass,
    // and the next pass starts from the same position.
    // Throws the renewal's and the label listing's errors unchanged;
    // AuthenticationError `noAccessToken`; DeltaSyncError `tokenExpired()`
    // on HTTP 404 (the start id is no longer valid), otherwise with the
    // status as code and "Gmail history sync failed: HTTP <status>";
    // JsonDecodeError for a page that is not JSON; EmailFetchError with the
    // status of a message read (401, 403, 408, 429, 5xx); NetworkError. A
    // token refused on the way is renewed once and the request sent again;
    // that renewal's error passes unchanged.
    [[nodiscard]] QCoro::Task<DeltaSyncResult> fetch(AccountSession session, quint64 startHistoryId,
                                                     QSet<QString> existingEmailIds) const;

    // The mailbox's current history id (its profile's), to start the feed
    // from. Renews a lapsed or refused token, as above. Throws DeltaSyncError
    // with the HTTP status as code and "Failed to get Gmail history ID";
    // -1 "Invalid profile response" or "Could not parse historyId from
    // profile"; JsonDecodeError for an answer that is not JSON; NetworkError.
    [[nodiscard]] QCoro::Task<quint64> currentHistoryId(AccountSession session) const;

    [[nodiscard]] QUrl historyPageUrl(quint64 startHistoryId, const std::optional<QString>& pageToken) const;

private:
    // The messages read in full, in the order of `ids`, sent ones marked
    // not in the inbox; messages that can never be read are left out, and
    // those that could not be downloaded are named.
    [[nodiscard]] QCoro::Task<FetchedEmails> readAddedMessages(QStringList ids, QSet<QString> sentIds,
                                                               AccountSession session,
                                                               QHash<QString, QString> labelMap) const;
    [[nodiscard]] Email statusRecord(const QString& id, const QUuid& accountId, bool isRead,
                                     std::optional<bool> inInbox) const;
    // The categories named by the labels taken off each message (see `fetch`).
    [[nodiscard]] static QHash<QString, QStringList> categoryLabels(const QHash<QString, QSet<QString>>& takenOff,
                                                                    const QHash<QString, QString>& labelMap);

    EmailFetchService& m_service;
};

} // namespace qm
