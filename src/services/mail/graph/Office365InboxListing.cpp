#include "services/mail/graph/Office365InboxListing.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/CountText.h"
#include "platform/HttpFailureText.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/graph/Office365MessageMapper.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QString graphTime(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate);
}

bool isSharedMailbox(const EmailAccount& account)
{
    return account.loginEmail && *account.loginEmail != account.email;
}

QString sharedMailboxDenied(const EmailAccount& account)
{
    const QString& mailbox = account.email;
    const QString login = account.loginEmail.value_or(QString());
    return u"Access denied to shared mailbox '"_s + mailbox + u"'.\n\nThe account '"_s + login
           + u"' does not have permission to access this shared mailbox.\n\nTo fix this:\n"
             u"1. Go to Microsoft 365 Admin Center\n"
             u"2. Navigate to: Teams & groups \u2192 Shared mailboxes\n"
             u"3. Select '"_s
           + mailbox + u"'\n4. Add '"_s + login
           + u"' with 'Full access' permission\n\nAfter granting access, remove and re-add this account in "
             u"Quillmarsh."_s;
}

} // namespace

Office365InboxListing::Office365InboxListing(const ProviderHttp& http, Clock clock)
    : m_http(http)
    , m_clock(std::move(clock))
{
}

QUrl Office365InboxListing::firstPageUrl(const EmailAccount& account, const FetchWindow& window) const
{
    const QString filter = u"$filter=receivedDateTime ge "_s + graphTime(window.start) + u" and receivedDateTime le "_s
                           + graphTime(window.end);
    return m_http.graphUrl(ProviderHttp::mailboxPath(account) + u"/mailFolders/inbox/messages?"_s + filter + u"&$top="_s
                           + QString::number(pageSize)
                           + u"&$orderby=receivedDateTime desc"
                             u"&$expand=singleValueExtendedProperties($filter=id eq 'Integer 0x1081')"
                             u"&$select="_s
                           + selectedMembers.toString());
}

QUrl Office365InboxListing::nextPageUrl(const QString& link) const
{
    const QUrl url = QUrl::fromEncoded(link.toUtf8(), QUrl::TolerantMode);
    if (!m_http.isGraphUrl(url))
        throw EmailFetchError::invalidUrl();
    return url;
}

void Office365InboxListing::failOnStatus(const HttpResponse& response, const EmailAccount& account, qint64 page)
{
    const Logger& log = AppLogger::email();
    log.error(u"Office 365 fetch failed with status: %1"_s, response.status);
    log.error(u"Error response body: %1"_s, pub(ProviderHttp::bodyText(response)));
    if (response.status == 403 && isSharedMailbox(account))
        throw EmailFetchError(403, sharedMailboxDenied(account));
    throw EmailFetchError(response.status,
                          HttpFailureText::failed(u"Could not fetch page %1 of the Office 365 inbox."_s.arg(page),
                                                  u"Office 365", response.status));
}

QCoro::Task<QList<Email>> Office365InboxListing::fetch(AccountSession session, FetchWindow window, int maxEmails,
                                                       bool detailedLogging, FetchProgress progress) const
{
    const EmailAccount account = session.account();
    if (!account.accessToken)
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    const Logger& log = AppLogger::email();
    const auto report = [&progress](double fraction, const QString& text) {
        if (progress)
            progress(fraction, text);
    };
    report(0.1, u"Connecting to Office 365..."_s);
    log.debug(u"Office 365 date range: %1 to %2"_s, pub(graphTime(window.start)), pub(graphTime(window.end)));
    if (isSharedMailbox(account)) {
        log.info(u"Accessing shared mailbox: %1 (authenticated as: %2)"_s, account.email, *account.loginEmail);
    }
    log.info(u"Office 365 pagination: fetching up to %1 emails in pages of %2"_s, maxEmails, pageSize);

    QList<Email> collected;
    qint64 page = 1;
    qint64 pagesFetched = 0;
    std::optional<QUrl> next = firstPageUrl(account, window);
    while (next && collected.size() < maxEmails) {
        const qsizetype before = collected.size();
        report(double(before) / maxEmails, u"Fetching page "_s + numberText(page) + u" ("_s + numberText(before) + u'/'
                                               + countText(maxEmails, u"email", u"emails") + u")..."_s);
        const QString urlText = QString::fromUtf8(next->toEncoded());
        log.debug(u"Fetching Office 365 page %1: %2"_s, page, pub(urlText));
        log.detailed(u"Office 365 request URL: "_s + urlText, detailedLogging);
        const HttpRequest request = m_http.get(*next, session.accessToken());
        const QString operation = u"listing the Office 365 inbox"_s;
        const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
        ++pagesFetched;
        log.detailed(u"Office 365 response size: %1 bytes"_s.arg(response.body.size()), detailedLogging);
        if (response.status != 200)
            failOnStatus(response, account, page);

        const QByteArray body = response.body;
        const QUuid accountId = account.id;
        const QString accountEmail = account.email;
        const QDateTime now = m_clock.now();
        // Named, not a temporary in the co_await: GCC 12 destroys a lambda
        // or ?: temporary of a co_await expression twice.
        auto decode = [body, accountId, accountEmail, now] {
            return Office365MessageMapper::parsePage(body, accountId, accountEmail, now);
        };
        Office365MessageMapper::Page decoded = co_await runInBackground(std::move(decode));
        log.detailed(u"Office 365 page %1 - emails in response: %2, has next page: %3"_s.arg(
                         QString::number(page), QString::number(decoded.emails.size()),
                         decoded.nextLink ? u"true"_s : u"false"_s),
                     detailedLogging);

        const qsizetype room = maxEmails - before;
        const qsizetype appended = std::min(room, decoded.emails.size());
        collected.append(decoded.emails.first(appended));
        log.info(u"Office 365 page %1: fetched %2 emails (total: %3)"_s, page, appended, collected.size());
        if (appended < decoded.emails.size()) {
            log.info(u"Reached maxEmails limit of %1"_s, maxEmails);
            break;
        }
        if (++page > pageLimit) {
            log.error(u"Reached maximum page limit (50 pages)"_s);
            break;
        }
        next = decoded.nextLink ? std::optional(nextPageUrl(*decoded.nextLink)) : std::nullopt;
    }

    log.info(u"Successfully fetched %1 emails from Office 365 across %2 pages"_s, collected.size(), pagesFetched);
    report(1.0, u"Done fetching "_s + countText(collected.size(), u"email", u"emails"));
    co_return collected;
}

} // namespace qm
