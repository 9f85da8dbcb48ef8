#pragma once

#include "core/Clock.h"
#include "models/Email.h"
#include "services/mail/AccountCallbacks.h"
#include "services/mail/AccountSession.h"
#include "services/mail/FetchWindow.h"
#include "services/mail/FetchedEmails.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/UndownloadableMessages.h"
#include "services/mail/graph/Office365ListingQuery.h"

namespace qm {

// Lists the inbox of one Office 365 account for a window of days, newest
// first, page by page through "@odata.nextLink", until `maxEmails`, the last
// page or 50 pages. A refused token is renewed once through the session and
// the page asked for again. Every page is decoded and mapped off the main
// thread. A page that cannot be downloaded whole (its reply damaged, or
// larger than any reply is taken) is asked for again in halves, down to
// single messages; a message that still cannot be downloaded is named by its
// id alone and left out, and the listing goes on after it. It is remembered
// in `undownloadable` with its change key. While the account has such
// messages received within the window, the pages leave out the seconds they
// were received in, and the first page is asked for in one batch with the
// versions of the messages of those seconds (one request at a time when the
// batch is not answered whole), so a listing that steps over them costs no
// request more: one unchanged is left out again without its body being asked
// for, one changed and any other message of its second are asked for apart,
// and one no longer there is forgotten. (Past 20 such seconds, or for a
// message whose received time is unknown, each page is first listed by id
// and change key instead, and read around the unchanged ones; so is every
// page of a pass whose stepping filter Graph refuses with 400.) A listing read
// to its end forgets those received within the window that it no longer
// lists.
class Office365InboxListing
{
public:
    static constexpr int pageSize = Office365ListingQuery::pageSize;
    static constexpr int pageLimit = 50;
    static constexpr QStringView selectedMembers = Office365ListingQuery::selectedMembers;

    Office365InboxListing(const ProviderHttp& http, UndownloadableMessages& undownloadable, Clock clock);

    // At most `maxEmails` messages (none for 0 or less), with the ids of
    // those left out. Throws
    // AuthenticationError `noAccessToken` (nothing sent), the renewal's
    // error, `authenticationFailed` when the renewed token is refused too;
    // EmailFetchError
    // with the status as code for any answer but 200 (for a shared mailbox's
    // 403, a description of how to grant access), -1 "Invalid URL" for a next
    // link that is not a URL on the Graph service; JsonDecodeError for a page
    // that does not decode; NetworkError. No partial result on failure.
    [[nodiscard]] QCoro::Task<FetchedEmails> fetch(AccountSession session, FetchWindow window, int maxEmails,
                                                   bool detailedLogging, FetchProgress progress) const;

private:
    // One page as read, whole or in pieces.
    struct PageRead
    {
        QList<Email> emails;
        // The link after the last message read, as the service named it.
        std::optional<QString> nextLink;
        QStringList leftOutIds;
    };

    // The first page and, apart, what lies in the seconds it steps over.
    struct SkippingRead
    {
        PageRead page;
        PageRead apart;
    };
    // The first page of `query`, stepping over its seconds, with the versions
    // of the messages of those seconds, in one batch (one after the other
    // when the batch cannot be downloaded whole); then the messages of those
    // seconds that are not in `known` as they are now, asked for apart. A
    // message of `known` no longer there is forgotten.
    [[nodiscard]] QCoro::Task<SkippingRead> readSkipping(AccountSession session, Office365ListingQuery query,
                                                         QHash<QString, UndownloadableMessages::Entry> known,
                                                         bool detailedLogging) const;
    // readSkipping; none when Graph refused its filter with 400, for the
    // caller to list the plain way.
    [[nodiscard]] QCoro::Task<std::optional<SkippingRead>> readSkippingOrNot(
        AccountSession session, Office365ListingQuery query, QHash<QString, UndownloadableMessages::Entry> known,
        bool detailedLogging) const;
    struct Listed;
    // The answers to `versions` and `page`, in that order, asked for in one
    // batch.
    [[nodiscard]] QCoro::Task<QList<HttpResponse>> sendBatch(AccountSession session, QString versions,
                                                             QString page) const;
    // All the versions `url` lists, page by page.
    [[nodiscard]] QCoro::Task<Listed> listAll(AccountSession session, QUrl url) const;
    // The page at `url`, which asks for `size` messages; in pieces when it
    // cannot be downloaded whole. `page` numbers it in errors and logs.
    [[nodiscard]] QCoro::Task<PageRead> readPage(AccountSession session, QUrl url, int size, qint64 page,
                                                 bool detailedLogging) const;
    [[nodiscard]] QCoro::Task<PageRead> readInHalves(AccountSession session, QUrl url, int size, qint64 page,
                                                     bool detailedLogging) const;
    // The whole page at `url`, stepping over the messages of `known` whose
    // change key is the one they had when they could not be downloaded.
    [[nodiscard]] QCoro::Task<PageRead> readPageAround(AccountSession session, QUrl url, qint64 page,
                                                       QHash<QString, UndownloadableMessages::Entry> known,
                                                       bool detailedLogging) const;
    // The one message at `url` that cannot be downloaded: its id, asked for
    // alone with its change key, remembered, and the link after it.
    [[nodiscard]] QCoro::Task<PageRead> leaveOut(AccountSession session, QUrl url, qint64 page) const;
    [[nodiscard]] QCoro::Task<PageRead> decodePage(QByteArray body, EmailAccount account) const;
    // The ids, change keys and received dates of `size` messages from `url`.
    [[nodiscard]] QCoro::Task<Listed> listVersions(AccountSession session, QUrl url, int size, qint64 page) const;
    [[nodiscard]] QUrl nextPageUrl(const QString& link) const;
    [[noreturn]] static void failOnStatus(const HttpResponse& response, const EmailAccount& account, qint64 page);

    const ProviderHttp& m_http;
    UndownloadableMessages& m_undownloadable;
    Clock m_clock;
};

} // namespace qm
