#include "services/mail/gmail/GmailInboxListing.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/CountText.h"
#include "core/Error.h"
#include "core/JsonCoding.h"
#include "platform/CancellationError.h"
#include "platform/HttpFailureText.h"
#include "platform/HttpStatus.h"
#include "platform/NetworkError.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/gmail/GmailListResponse.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QString query(GmailInboxListing::Folder folder, const FetchWindow& window)
{
    const QString mailbox = folder == GmailInboxListing::Folder::inbox ? u"in:inbox"_s : u"in:sent -in:inbox"_s;
    return u"%1 after:%2 before:%3"_s.arg(mailbox, QString::number(window.start.toSecsSinceEpoch()),
                                          QString::number(window.end.toSecsSinceEpoch()));
}

} // namespace

GmailInboxListing::GmailInboxListing(const ProviderHttp& http, UndownloadableMessages& undownloadable, Folder folder)
    : m_http(http)
    , m_undownloadable(undownloadable)
    , m_folder(folder)
{
}

UndownloadableMessages::Folder GmailInboxListing::undownloadableFolder() const
{
    return m_folder == Folder::inbox ? UndownloadableMessages::Folder::inbox : UndownloadableMessages::Folder::sent;
}

QUrl GmailInboxListing::pageUrl(const FetchWindow& window, const std::optional<QString>& pageToken) const
{
    QString relative = u"messages?q="_s + QString::fromLatin1(QUrl::toPercentEncoding(query(m_folder, window), ":"))
                       + u"&maxResults="_s + QString::number(pageSize);
    if (pageToken)
        relative += u"&pageToken="_s + *pageToken;
    return m_http.gmailUrl(relative);
}

QCoro::Task<Email> GmailInboxListing::fetchMessage(QString messageId, AccountSession session,
                                                   GmailMessageMapper::LabelMap labelCache) const
{
    const QUuid accountId = session.account().id;
    const QByteArray body = co_await readMessage(std::move(messageId), "full"_L1, std::move(session));
    // Named: see the note on lambda temporaries in Office365InboxListing::fetch.
    auto decode = [body, accountId, labelCache] {
        return GmailMessageMapper::map(GmailMessage::decode(body), accountId, labelCache);
    };
    co_return co_await runInBackground(std::move(decode));
}

QCoro::Task<GmailInboxListing::MessageVersion> GmailInboxListing::fetchVersion(QString messageId,
                                                                               AccountSession session) const
{
    const QByteArray body = co_await readMessage(std::move(messageId), "minimal"_L1, std::move(session));
    const JsonReader reader(JsonReader::parseObject(body));
    MessageVersion version{reader.optionalString("historyId").value_or(QString()), std::nullopt};
    if (const std::optional<QString> internalDate = reader.optionalString("internalDate"))
        version.receivedDate = GmailMessageMapper::receivedDate(*internalDate);
    co_return version;
}

QCoro::Task<QByteArray> GmailInboxListing::readMessage(QString messageId, QLatin1StringView format,
                                                       AccountSession session) const
{
    const QUrl url = m_http.gmailUrl(u"messages/"_s + ProviderHttp::pathSegment(messageId) + u"?format="_s + format);
    const HttpRequest request = m_http.get(url, session.accessToken());
    const QString operation = u"reading a Gmail message"_s;
    const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
    if (response.status != 200)
        throw EmailFetchError(
            response.status, HttpFailureText::failed(u"Could not fetch the Gmail message.", u"Gmail", response.status));
    co_return response.body;
}

QCoro::Task<std::optional<Email>> GmailInboxListing::readListedMessage(QString messageId, AccountSession session,
                                                                       GmailMessageMapper::LabelMap labelCache,
                                                                       UndownloadableMessages::Folder folder) const
{
    const QUuid accountId = session.account().id;
    const std::optional<UndownloadableMessages::Entry> known = m_undownloadable.find(accountId, messageId);
    std::optional<MessageVersion> version;
    if (known) {
        try {
            version = co_await fetchVersion(messageId, session);
        } catch (const EmailFetchError& error) {
            if (error.code() == HttpStatus::notFound)
                m_undownloadable.forget(accountId, messageId);
            throw;
        }
        if (version->historyId == known->version) {
            AppLogger::email().info(u"Left out Gmail message %1 again: unchanged since it could not be downloaded"_s,
                                    pub(messageId));
            co_return std::nullopt;
        }
    }
    std::optional<QString> failure;
    try {
        Email email = co_await fetchMessage(messageId, session, labelCache);
        if (known)
            m_undownloadable.forget(accountId, messageId);
        co_return email;
    } catch (const NetworkError& error) {
        if (!error.isUndownloadable())
            throw;
        failure = error.detail();
    }
    AppLogger::email().error(u"Left out Gmail message %1: it could not be downloaded: %2"_s, pub(messageId),
                             pub(*failure));
    // Without its version it is asked for again next time, as before; the
    // listing goes on either way.
    try {
        if (!version)
            version = co_await fetchVersion(messageId, session);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        AppLogger::email().error(u"Could not read the version of Gmail message %1: %2"_s, pub(messageId),
                                 pub(errorDescription(error)));
    }
    if (version)
        m_undownloadable.remember(accountId, messageId, {version->historyId, version->receivedDate, folder, {}});
    co_return std::nullopt;
}

QCoro::Task<GmailInboxListing::PageResult> GmailInboxListing::readPage(QByteArray data, AccountSession session,
                                                                       GmailMessageMapper::LabelMap labelCache,
                                                                       qsizetype wanted, double currentProgress,
                                                                       qint64 pageNumber, FetchProgress progress,
                                                                       bool detailedLogging) const
{
    const GmailListResponse page = GmailListResponse::decode(data);
    const QList<GmailMessageRef> refs = page.messages.value_or(QList<GmailMessageRef>());
    const qsizetype count = refs.size();
    PageResult result{{}, page.nextPageToken, false, {}};
    for (qsizetype i = 0; i < count; ++i) {
        if (result.emails.size() >= wanted) {
            result.cut = true;
            break;
        }
        if (progress) {
            progress(currentProgress + (double(i) * 0.3) / double(count),
                     u"Page %1: fetching message %2 of %3..."_s.arg(QString::number(pageNumber), QString::number(i + 1),
                                                                    QString::number(count)));
        }
        const QString& id = refs.at(i).id;
        result.listedIds.append(id);
        std::optional<Email> email;
        bool gone = false;
        try {
            email = co_await readListedMessage(id, session, labelCache, undownloadableFolder());
        } catch (const EmailFetchError& error) {
            if (error.code() != HttpStatus::notFound)
                throw;
            AppLogger::email().debug(u"Gmail message %1 is gone, leaving it out"_s, pub(id));
            gone = true;
        }
        if (email)
            result.emails.append(std::move(*email));
        else if (!gone)
            result.leftOutIds.append(id);
    }
    AppLogger::email().detailed(u"Gmail page %1 - emails in response: %2, has next page: %3"_s.arg(
                                    QString::number(pageNumber), QString::number(result.emails.size()),
                                    page.nextPageToken ? u"true"_s : u"false"_s),
                                detailedLogging);
    co_return result;
}

QCoro::Task<FetchedEmails> GmailInboxListing::fetch(AccountSession session, FetchWindow window, int maxEmails,
                                                    bool detailedLogging, FetchProgress progress,
                                                    LabelSource labels) const
{
    if (!session.account().accessToken)
        throw AuthenticationError(AuthenticationError::Code::noAccessToken);
    const Logger& log = AppLogger::email();
    const auto report = [&progress](double fraction, const QString& text) {
        if (progress)
            progress(fraction, text);
    };
    log.debug(u"Gmail date range: %1 to %2 (timestamps: %3 - %4)"_s, window.start.toString(Qt::ISODate),
              window.end.toString(Qt::ISODate), window.start.toSecsSinceEpoch(), window.end.toSecsSinceEpoch());
    log.info(u"Gmail pagination: fetching up to %1 emails in pages of %2"_s, maxEmails, pageSize);

    FetchedEmails fetched;
    QList<Email>& collected = fetched.emails;
    qint64 pageNumber = 1;
    qint64 pagesFetched = 0;
    std::optional<QString> pageToken;
    QSet<QString> listed;
    bool readToTheEnd = false;
    while (collected.size() < maxEmails) {
        const qsizetype before = collected.size();
        const double fraction = double(before) / maxEmails;
        report(fraction, u"Fetching page "_s + numberText(pageNumber) + u" ("_s + numberText(before) + u'/'
                             + countText(maxEmails, u"email", u"emails") + u")..."_s);
        const QUrl url = pageUrl(window, pageToken);
        const QString urlText = QString::fromUtf8(url.toEncoded());
        log.debug(u"Fetching Gmail page %1: %2"_s, pageNumber, pub(urlText));
        log.detailed(u"Gmail request URL: "_s + urlText, detailedLogging);
        const HttpRequest request = m_http.get(url, session.accessToken());
        const QString operation = u"listing the Gmail inbox"_s;
        const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
        ++pagesFetched;
        log.detailed(u"Gmail response size: %1 bytes"_s.arg(response.body.size()), detailedLogging);
        if (response.status != 200) {
            log.error(u"Gmail fetch failed with status: %1"_s, response.status);
            throw EmailFetchError(response.status, HttpFailureText::failed(
                                                       u"Could not fetch page %1 of the Gmail inbox."_s.arg(pageNumber),
                                                       u"Gmail", response.status));
        }

        // Named: see the note on temporaries in Office365InboxListing::fetch.
        const GmailMessageMapper::LabelMap labelMap = labels ? labels() : GmailMessageMapper::LabelMap();
        const PageResult page = co_await readPage(response.body, session, labelMap, maxEmails - before, fraction,
                                                  pageNumber, progress, detailedLogging);
        collected.append(page.emails);
        fetched.leftOutIds += page.leftOutIds;
        listed.unite(QSet<QString>(page.listedIds.cbegin(), page.listedIds.cend()));
        log.info(u"Gmail page %1: fetched %2 emails (total: %3)"_s, pageNumber, page.emails.size(), collected.size());
        if (page.cut) {
            log.info(u"Reached maxEmails limit of %1"_s, maxEmails);
            break;
        }
        if (!page.nextPageToken) {
            log.info(u"No more pages available"_s);
            readToTheEnd = true;
            break;
        }
        pageToken = page.nextPageToken;
        if (++pageNumber > pageLimit) {
            log.error(u"Reached maximum page limit (50 pages)"_s);
            break;
        }
    }

    if (readToTheEnd)
        m_undownloadable.forgetUnlisted(session.account().id, undownloadableFolder(), window, listed);
    log.info(u"Successfully fetched %1 emails from Gmail across %2 pages"_s, collected.size(), pagesFetched);
    if (!fetched.leftOutIds.isEmpty())
        log.error(u"Left out %1 that could not be downloaded"_s,
                  pub(countText(fetched.leftOutIds.size(), u"Gmail message", u"Gmail messages")));
    report(1.0, u"Done fetching "_s + countText(collected.size(), u"email", u"emails"));
    co_return fetched;
}

} // namespace qm
