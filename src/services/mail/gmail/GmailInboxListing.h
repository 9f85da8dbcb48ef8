#pragma once

#include "models/Email.h"
#include "services/mail/AccountCallbacks.h"
#include "services/mail/AccountSession.h"
#include "services/mail/FetchWindow.h"
#include "services/mail/FetchedEmails.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/UndownloadableMessages.h"
#include "services/mail/gmail/GmailMessageMapper.h"

namespace qm {

// Lists the inbox of one Gmail account for a window of days: pages of message
// ids through the messages listing ("in:inbox after: before:"), then each
// message read in full, one at a time, until `maxEmails`, the last page or 50
// pages. A refused token is renewed once through the session and the
// request sent again; the label map comes from the caller. The listing of
// the sent mail that is not in the inbox ("in:sent -in:inbox") works alike.
// Messages that could not be downloaded are remembered in `undownloadable`.
class GmailInboxListing
{
public:
    static constexpr int pageSize = 500;
    static constexpr int pageLimit = 50;

    enum class Folder { inbox, sentOnly };

    // Reads the account's current label map; asked once per listed page so
    // that each page sees the newest table.
    using LabelSource = std::function<GmailMessageMapper::LabelMap()>;

    GmailInboxListing(const ProviderHttp& http, UndownloadableMessages& undownloadable, Folder folder = Folder::inbox);

    // At most `maxEmails` messages (none for 0 or less), in listing order,
    // with the ids of those left out. Reading stops as soon as enough
    // messages are in hand. A message gone since it was listed (404) is
    // left out silently; one that cannot be downloaded (its reply damaged or
    // too large, `isUndownloadable`) is logged and left out; any
    // other failure of a message read fails the listing, so a partial list
    // never passes for the inbox. A listing page holds ids only and cannot
    // grow too large to download: a page that cannot be downloaded fails
    // the listing. A listing read to its end forgets the remembered messages
    // of its folder received within the window that it no longer lists.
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

    // Reads a listed message as `fetchMessage` does, unless it is
    // remembered as one that could not be downloaded and its history id, asked
    // for in the minimal format, is still the one it had then. None for a
    // message left out so, or one that cannot be downloaded now: that one is
    // logged and remembered with its history id and received date, in
    // `folder`; one read after all is forgotten. Throws as `fetchMessage`;
    // a remembered message gone since (404) is forgotten.
    [[nodiscard]] QCoro::Task<std::optional<Email>> readListedMessage(QString messageId, AccountSession session,
                                                                      GmailMessageMapper::LabelMap labelCache,
                                                                      UndownloadableMessages::Folder folder) const;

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
        QStringList listedIds;
    };

    // What the minimal format tells of a message.
    struct MessageVersion
    {
        QString historyId;
        std::optional<QDateTime> receivedDate;
    };
    // Throws as `fetchMessage`.
    [[nodiscard]] QCoro::Task<MessageVersion> fetchVersion(QString messageId, AccountSession session) const;
    // The message in Gmail's `format` ("full", "minimal"); throws as
    // `fetchMessage`.
    [[nodiscard]] QCoro::Task<QByteArray> readMessage(QString messageId, QLatin1StringView format,
                                                      AccountSession session) const;
    [[nodiscard]] UndownloadableMessages::Folder undownloadableFolder() const;

    [[nodiscard]] QCoro::Task<PageResult> readPage(QByteArray data, AccountSession session,
                                                   GmailMessageMapper::LabelMap labelCache, qsizetype wanted,
                                                   double currentProgress, qint64 pageNumber, FetchProgress progress,
                                                   bool detailedLogging) const;

    const ProviderHttp& m_http;
    UndownloadableMessages& m_undownloadable;
    Folder m_folder;
};

} // namespace qm
