#include "services/mail/graph/Office365DeltaSync.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "platform/HttpFailureText.h"
#include "platform/HttpStatus.h"
#include "services/mail/DeltaSyncError.h"
#include "services/mail/graph/Office365InboxListing.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

struct FeedTexts
{
    QString failure;
    QString pageLimit;
    QString summary;
};

FeedTexts textsOf(Office365DeltaFeed feed)
{
    if (feed == Office365DeltaFeed::sentItems)
        return {u"Could not fetch the changes to the Office 365 sent items."_s,
                u"Office 365 sent items delta sync hit page limit (100)"_s,
                u"Office 365 sent items delta: %1 new, %2 updated, %3 deleted"_s};
    return {u"Could not fetch the changes to the Office 365 inbox."_s,
            u"Office 365 delta sync hit page limit (100), results may be incomplete and delta token may not be "
            u"updated"_s,
            u"Office 365 delta sync: %1 new, %2 updated, %3 deleted"_s};
}

} // namespace

Office365DeltaSync::Office365DeltaSync(const ProviderHttp& http, Clock clock)
    : m_http(http)
    , m_clock(std::move(clock))
{
}

QUrl Office365DeltaSync::firstPageUrl(Office365DeltaFeed feed, const EmailAccount& account) const
{
    const QString folder = ProviderHttp::mailboxPath(account) + u"/mailFolders/"_s;
    if (feed == Office365DeltaFeed::sentItems) {
        return m_http.graphUrl(folder
                               + u"sentitems/messages/delta?$select=subject,from,toRecipients,ccRecipients,"
                                 u"bodyPreview,receivedDateTime,conversationId,internetMessageHeaders"_s);
    }
    // Graph sends a message's headers only when they are selected, and the
    // mapping reads seven of them; so the inbox feed selects what it maps.
    return m_http.graphUrl(folder + u"inbox/messages/delta?$select="_s
                           + Office365InboxListing::selectedMembers.toString()
                           + u"&$expand=singleValueExtendedProperties($filter=id eq 'Integer 0x1081')"_s);
}

std::optional<QUrl> Office365DeltaSync::feedUrl(const QString& link) const
{
    const QUrl url = QUrl::fromEncoded(link.toUtf8(), QUrl::StrictMode);
    if (!m_http.isGraphUrl(url))
        return std::nullopt;
    return url;
}

QCoro::Task<DeltaSyncResult> Office365DeltaSync::fetch(Office365DeltaFeed feed, AccountSession session,
                                                       std::optional<QString> deltaLink,
                                                       QSet<QString> existingEmailIds) const
{
    const EmailAccount ready = co_await session.ready();
    const Logger& log = AppLogger::email();
    const FeedTexts texts = textsOf(feed);
    const QUuid accountId = ready.id;
    const QString accountEmail = ready.email;

    DeltaSyncResult result;
    std::optional<QUrl> next = deltaLink ? feedUrl(*deltaLink) : std::optional(firstPageUrl(feed, ready));
    int page = 1;
    while (next) {
        HttpRequest request = m_http.get(*next, session.accessToken());
        request.setHeader("Accept", "application/json");
        request.setHeader("Prefer", "odata.maxpagesize=" + QByteArray::number(preferredPageSize));
        const QString operation = u"reading the Office 365 delta feed"_s;
        const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
        if (response.status == HttpStatus::gone)
            throw DeltaSyncError::tokenExpired();
        if (response.status != 200) {
            log.error(u"Office 365 delta sync failed: HTTP %1"_s, response.status);
            throw DeltaSyncError(response.status,
                                 HttpFailureText::failed(texts.failure, u"Office 365", response.status));
        }

        const QByteArray body = response.body;
        const QDateTime now = m_clock.now();
        // Named, not a temporary in the co_await: GCC 12 destroys such
        // temporaries twice.
        auto decode = [body, feed, accountId, accountEmail, now] {
            return Office365DeltaPage::read(body, feed, accountId, accountEmail, now);
        };
        const std::optional<Office365DeltaPage> decoded = co_await runInBackground(std::move(decode));
        if (!decoded)
            break;
        for (const Email& email : decoded->messages)
            (existingEmailIds.contains(email.id) ? result.updatedEmails : result.newEmails).append(email);
        result.deletedEmailIds.append(decoded->removedIds);

        if (!decoded->nextLink) {
            result.newDeltaLink = decoded->deltaLink;
            break;
        }
        next = feedUrl(*decoded->nextLink);
        if (++page > pageLimit) {
            log.error(texts.pageLimit);
            // The next page is where this pass stopped: resuming there lets
            // a large folder reach its delta link over several passes.
            if (next) {
                result.newDeltaLink = decoded->nextLink;
                log.info(u"Office 365 delta sync resumes from the next page in the next pass"_s);
            }
            break;
        }
    }

    log.info(texts.summary, result.newEmails.size(), result.updatedEmails.size(), result.deletedEmailIds.size());
    co_return result;
}

} // namespace qm
