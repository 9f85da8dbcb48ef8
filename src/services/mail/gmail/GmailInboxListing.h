#pragma once

#include "models/Email.h"
#include "services/mail/AccountCallbacks.h"
#include "services/mail/AccountSession.h"
#include "services/mail/FetchWindow.h"
#include "services/mail/FetchedEmails.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/gmail/GmailMessageMapper.h"

namespace qm {

// Lists the inbox of one Gmail account for a window of days: pages of message
// ids through the messages listing ("in:inbox after: before:"), then each
// message read in full, one at a time, until `maxEmails`, the last page or 50
// pages. A refused token is renewed once through the session and the
// request sent again; the label map comes from the caller. The listing of
// the sent mail that is not in the inbox ("in:sent -in:inbox") works alike.
class GmailInboxListing
{
public:
    static constexpr int pageSize = 500;
    static constexpr int pageLimit = 50;

    enum class Folder { inbox, sentOnly };

    // Reads the account's current label map; asked once per listed page so
    // that each page sees the newest table.
    using LabelSource = std::function<GmailMessageMapper::LabelMap()>;

    explicit GmailInboxListing(const ProviderHttp& http, Folder folder = Folder::inbox);

    // At most `maxEmails` messages (none for 0 or less), in listing order,
    // with the ids of those left out. Reading stops as soon as enough
    // messages are in hand. A message gone since it was listed (404) is
    // left out silently; one that cannot be downloaded (its reply too large
    // to unpack safely, `isUndownloadable`) is logged and left out; any
    // other failure of a message read fails the listing, so a partial list
    // never passes for the inbox. A listing page holds ids only and cannot
    // grow too large to download: a page that cannot be downloaded fails
    // the listing.
    // Throws AuthenticationError `noAccessToken` (nothing sent), the
    // renewal's error; EmailFetchError with the status as code ("Failed to fetch emails on
    // page <n>" for a listing page, "Failed to fetch message" for a message);
    // JsonDecodeError; NetworkError.
    [[nodiscard]] QCoro::Task<FetchedEmails> fetch(AccountSession session, FetchWindow window, int maxEmails,
                                                   bool detailedLogging, FetchProgress progress,
                                                   LabelSource labels) const;

    // Reads one message of the session's account in full and maps it off the
    // main thread. Throws the renewal's error; EmailFetchError with the
    // status as code ("Failed to fetch message") for any answer but 200,
    // JsonDecodeError for an undecodable message, NetworkError.
    [[nodiscard]] QCoro::Task<Email> fetchMessage(QString messageId, AccountSession session,
                                                  GmailMessageMapper::LabelMap labelCache) const;

    // Whether a message read failed because its reply can never be
    // downloaded whole: asking again would fail again.
    [[nodiscard]] static bool isUndownloadable(const std::exception& failure);

    // The listing page's address; the token is appended exactly as received.
    [[nodiscard]] QUrl pageUrl(const FetchWindow& window, const std::optional<QString>& pageToken) const;

private:
    struct PageResult
    {
        QList<Email> emails;
        std::optional<QString> nextPageToken;
        // Ids of the page left unread because enough messages were in hand.
        bool cut = false;
        QStringList leftOutIds;
    };

    [[nodiscard]] QCoro::Task<PageResult> readPage(QByteArray data, AccountSession session,
                                                   GmailMessageMapper::LabelMap labelCache, qsizetype wanted,
                                                   double currentProgress, qint64 pageNumber, FetchProgress progress,
                                                   bool detailedLogging) const;

    const ProviderHttp& m_http;
    Folder m_folder;
};

} // namespace qm
