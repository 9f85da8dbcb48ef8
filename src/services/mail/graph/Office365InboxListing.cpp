#include "services/mail/graph/Office365InboxListing.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/CountText.h"
#include "core/JsonCoding.h"
#include "core/JsonDecodeError.h"
#include "platform/HttpFailureText.h"
#include "platform/NetworkError.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/graph/GraphBatchRequest.h"
#include "services/mail/graph/Office365MessageMapper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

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

const QByteArray versionMembers = "$select=id,changeKey,receivedDateTime";

// The seconds the remembered messages were received in, newest first; none
// when one's is unknown or when there are too many to step over.
std::optional<QList<QDateTime>> skippableSeconds(const QHash<QString, UndownloadableMessages::Entry>& known)
{
    QList<QDateTime> seconds;
    for (const UndownloadableMessages::Entry& entry : known) {
        if (!entry.receivedDate)
            return std::nullopt;
        const QDateTime second = Office365ListingQuery::wholeSecond(*entry.receivedDate);
        if (!seconds.contains(second))
            seconds.append(second);
    }
    if (seconds.size() > Office365ListingQuery::maxSkipped)
        return std::nullopt;
    std::sort(seconds.begin(), seconds.end(), std::greater<>());
    return seconds;
}

// A request relative to the Graph v1.0 root as a batch carries it.
QString batchUrl(const QString& relative)
{
    return u"/"_s + QString(relative).replace(u' ', u"%20"_s);
}

} // namespace

// A page of messages listed by id, change key and received date: strict, as
// a page of messages is.
struct Office365InboxListing::Listed
{
    // What a listing tells of a message without its body.
    struct Version
    {
        QString id;
        QString changeKey;
        std::optional<QDateTime> receivedDate;
    };

    QList<Version> messages;
    std::optional<QString> nextLink;

    static Listed decode(const QByteArray& data)
    {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            throw JsonDecodeError(JsonDecodeError::Code::malformedDocument, {}, parseError.errorString());
        const QJsonObject page = document.object();
        if (!page.value(u"value").isArray())
            throw JsonDecodeError(JsonDecodeError::Code::missingKey, u"value"_s);
        Listed result;
        for (const QJsonValue& message : page.value(u"value").toArray()) {
            const JsonReader reader(message.toObject(), DateCoding::iso8601);
            const std::optional<QString> received = reader.optionalString("receivedDateTime");
            result.messages.append({reader.string("id"), reader.optionalString("changeKey").value_or(QString()),
                                    received ? json::parseIso8601(*received) : std::nullopt});
        }
        const QJsonValue link = page.value(u"@odata.nextLink");
        if (link.isString())
            result.nextLink = link.toString();
        else if (!link.isUndefined() && !link.isNull())
            throw JsonDecodeError(JsonDecodeError::Code::wrongType, u"@odata.nextLink"_s);
        return result;
    }
};

Office365InboxListing::Office365InboxListing(const ProviderHttp& http, UndownloadableMessages& undownloadable,
                                             Clock clock)
    : m_http(http)
    , m_undownloadable(undownloadable)
    , m_clock(std::move(clock))
{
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

QCoro::Task<Office365InboxListing::PageRead> Office365InboxListing::readPage(AccountSession session, QUrl url, int size,
                                                                             qint64 page, bool detailedLogging) const
{
    const EmailAccount account = session.account();
    const HttpRequest request = m_http.get(url, session.accessToken());
    const QString operation = u"listing the Office 365 inbox"_s;
    std::optional<HttpResponse> response;
    try {
        response = co_await m_http.sendAuthorized(session, request, operation);
    } catch (const NetworkError& error) {
        if (!error.isUndownloadable())
            throw;
        AppLogger::email().error(u"Office 365 page %1 could not be downloaded whole (%2 asked for): %3"_s, page,
                                 pub(countText(size, u"message", u"messages")), pub(error.detail()));
    }
    if (!response && size > 1) {
        PageRead halves = co_await readInHalves(session, url, size, page, detailedLogging);
        co_return halves;
    }
    if (!response) {
        PageRead single = co_await leaveOut(session, url, page);
        co_return single;
    }
    AppLogger::email().detailed(u"Office 365 response size: %1 bytes"_s.arg(response->body.size()), detailedLogging);
    if (response->status != 200)
        failOnStatus(*response, account, page);

    PageRead read = co_await decodePage(response->body, account);
    co_return read;
}

QCoro::Task<Office365InboxListing::PageRead> Office365InboxListing::decodePage(QByteArray body,
                                                                               EmailAccount account) const
{
    const QUuid accountId = account.id;
    const QString accountEmail = account.email;
    const QDateTime now = m_clock.now();
    // Named, not a temporary in the co_await: GCC 12 destroys a lambda
    // or ?: temporary of a co_await expression twice.
    auto decode = [body, accountId, accountEmail, now] {
        return Office365MessageMapper::parsePage(body, accountId, accountEmail, now);
    };
    Office365MessageMapper::Page decoded = co_await runInBackground(std::move(decode));
    co_return PageRead{std::move(decoded.emails), std::move(decoded.nextLink), {}};
}

QCoro::Task<Office365InboxListing::PageRead> Office365InboxListing::readInHalves(AccountSession session, QUrl url,
                                                                                 int size, qint64 page,
                                                                                 bool detailedLogging) const
{
    const int first = size / 2;
    const QUrl firstHalf = Office365ListingQuery::inShapeOf(url, url, first);
    PageRead read = co_await readPage(session, firstHalf, first, page, detailedLogging);
    if (!read.nextLink)
        co_return read;
    const QUrl secondHalf = Office365ListingQuery::inShapeOf(nextPageUrl(*read.nextLink), url, size - first);
    PageRead rest = co_await readPage(session, secondHalf, size - first, page, detailedLogging);
    read.emails += rest.emails;
    read.leftOutIds += rest.leftOutIds;
    read.nextLink.reset();
    // Whole pages again after this one.
    if (rest.nextLink)
        read.nextLink =
            QString::fromUtf8(Office365ListingQuery::inShapeOf(nextPageUrl(*rest.nextLink), url, size).toEncoded());
    co_return read;
}

QCoro::Task<Office365InboxListing::Listed> Office365InboxListing::listVersions(AccountSession session, QUrl url,
                                                                               int size, qint64 page) const
{
    const QUrl versionsOnly =
        Office365ListingQuery::reshaped(url, {"$top=" + QByteArray::number(size), versionMembers});
    const HttpRequest request = m_http.get(versionsOnly, session.accessToken());
    const QString operation = u"listing the Office 365 inbox"_s;
    const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
    if (response.status != 200)
        failOnStatus(response, session.account(), page);
    co_return Listed::decode(response.body);
}

QCoro::Task<Office365InboxListing::Listed> Office365InboxListing::listAll(AccountSession session, QUrl url) const
{
    Listed all;
    std::optional<QUrl> next = url;
    while (next) {
        const HttpRequest request = m_http.get(*next, session.accessToken());
        const QString operation = u"listing the Office 365 inbox"_s;
        const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
        if (response.status != 200)
            failOnStatus(response, session.account(), 1);
        const Listed listed = Listed::decode(response.body);
        all.messages += listed.messages;
        next = listed.nextLink ? std::optional(nextPageUrl(*listed.nextLink)) : std::nullopt;
    }
    co_return all;
}

QCoro::Task<QList<HttpResponse>> Office365InboxListing::sendBatch(AccountSession session, QString versions,
                                                                  QString page) const
{
    const QJsonArray requests{GraphBatchRequest::requestObject(0, "GET", batchUrl(versions)),
                              GraphBatchRequest::requestObject(1, "GET", batchUrl(page))};
    const HttpRequest request = GraphBatchRequest::request(GraphBatchRequest::endpoint(m_http.endpoints().graph),
                                                           session.accessToken(), requests, m_http.timeout());
    const QString operation = u"listing the Office 365 inbox"_s;
    const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
    if (response.status != 200)
        failOnStatus(response, session.account(), 1);
    const QByteArray body = response.body;
    auto split = [body] { return GraphBatchRequest::answersInOrder(body, 2); };
    QList<HttpResponse> answers = co_await runInBackground(std::move(split));
    co_return answers;
}

QCoro::Task<Office365InboxListing::SkippingRead> Office365InboxListing::readSkipping(
    AccountSession session, Office365ListingQuery query, QHash<QString, UndownloadableMessages::Entry> known,
    bool detailedLogging) const
{
    const EmailAccount account = session.account();
    const QString versionsQuery = query.skippedVersions();
    const QString pageQuery = query.firstPage();
    std::optional<QList<HttpResponse>> answers;
    try {
        answers = co_await sendBatch(session, versionsQuery, pageQuery);
    } catch (const NetworkError& error) {
        if (!error.isUndownloadable())
            throw;
        AppLogger::email().error(u"Office 365 page 1 could not be downloaded whole with the versions beside it: %1"_s,
                                 pub(error.detail()));
    }
    const auto badRequest = [](const HttpResponse& answer) { return answer.status == 400; };
    if (answers && std::any_of(answers->cbegin(), answers->cend(), badRequest)) {
        // Asked again on its own, the same query meets the same refusal.
        failOnStatus(*std::find_if(answers->cbegin(), answers->cend(), badRequest), account, 1);
    }
    const auto refused = [](const HttpResponse& answer) { return answer.status != 200; };
    if (answers && std::any_of(answers->cbegin(), answers->cend(), refused)) {
        // Throttled, say: asked for one by one, as every other request is.
        AppLogger::email().info(u"Office 365 page 1 was refused in a batch (HTTP %1, %2): asking again on its own"_s,
                                answers->at(1).status, answers->at(0).status);
        answers.reset();
    }
    SkippingRead read;
    Listed versions;
    if (answers) {
        const QByteArray pageBody = answers->at(1).body;
        AppLogger::email().detailed(u"Office 365 response size: %1 bytes"_s.arg(pageBody.size()), detailedLogging);
        versions = Listed::decode(answers->at(0).body);
        read.page = co_await decodePage(pageBody, account);
    } else {
        const QUrl firstPage = m_http.graphUrl(pageQuery);
        read.page = co_await readPage(session, firstPage, pageSize, 1, detailedLogging);
    }
    if (!answers || versions.nextLink) {
        const QUrl all = !answers ? m_http.graphUrl(versionsQuery) : nextPageUrl(*versions.nextLink);
        const Listed rest = co_await listAll(session, all);
        versions.messages += rest.messages;
        versions.nextLink.reset();
    }

    QSet<QString> present;
    QList<QDateTime> toRead;
    for (const Listed::Version& message : std::as_const(versions.messages)) {
        present.insert(message.id);
        const auto entry = known.constFind(message.id);
        if (entry != known.cend() && entry->version == message.changeKey) {
            AppLogger::email().info(
                u"Left out Office 365 message %1 again: unchanged since it could not be downloaded"_s, pub(message.id));
            read.apart.leftOutIds.append(message.id);
            continue;
        }
        if (!message.receivedDate)
            continue;
        const QDateTime second = Office365ListingQuery::wholeSecond(*message.receivedDate);
        if (!toRead.contains(second))
            toRead.append(second);
    }
    for (auto entry = known.cbegin(); entry != known.cend(); ++entry) {
        if (!present.contains(entry.key()))
            m_undownloadable.forget(account.id, entry.key());
    }
    // A message changed since, or another of the same second: asked for
    // apart, around the unchanged ones.
    for (const QDateTime& second : std::as_const(toRead)) {
        const QUrl url = m_http.graphUrl(query.pageAt(second));
        const PageRead part = co_await readPageAround(session, url, 1, known, detailedLogging);
        read.apart.emails += part.emails;
        read.apart.leftOutIds += part.leftOutIds;
    }
    co_return read;
}

QCoro::Task<std::optional<Office365InboxListing::SkippingRead>> Office365InboxListing::readSkippingOrNot(
    AccountSession session, Office365ListingQuery query, QHash<QString, UndownloadableMessages::Entry> known,
    bool detailedLogging) const
{
    // The filter that steps over seconds joins comparisons with "or" beside
    // an order: a rule Graph publishes as met, but one its answer may still
    // refuse as too complex. Nothing would then list the account while a
    // message is remembered, so this pass lists it plainly instead.
    std::optional<SkippingRead> read;
    try {
        read = co_await readSkipping(session, query, known, detailedLogging);
    } catch (const EmailFetchError& error) {
        if (error.code() != 400)
            throw;
        AppLogger::email().notice(
            u"Office 365 refused the listing that steps over %1 (HTTP 400); this pass lists the inbox without "
            u"stepping over them, reading around the messages that could not be downloaded"_s,
            pub(countText(query.skipped().size(), u"second", u"seconds")));
    }
    co_return read;
}

QCoro::Task<Office365InboxListing::PageRead> Office365InboxListing::leaveOut(AccountSession session, QUrl url,
                                                                             qint64 page) const
{
    const Listed listed = co_await listVersions(session, url, 1, page);
    PageRead read{{}, listed.nextLink, {}};
    for (const Listed::Version& message : listed.messages) {
        AppLogger::email().error(u"Left out Office 365 message %1: it could not be downloaded"_s, pub(message.id));
        m_undownloadable.remember(session.account().id, message.id,
                                  {message.changeKey, message.receivedDate, UndownloadableMessages::Folder::inbox, {}});
        read.leftOutIds.append(message.id);
    }
    co_return read;
}

QCoro::Task<Office365InboxListing::PageRead> Office365InboxListing::readPageAround(
    AccountSession session, QUrl url, qint64 page, QHash<QString, UndownloadableMessages::Entry> known,
    bool detailedLogging) const
{
    const Listed listed = co_await listVersions(session, url, pageSize, page);
    QList<qsizetype> unchanged;
    for (qsizetype at = 0; at < listed.messages.size(); ++at) {
        const Listed::Version& message = listed.messages.at(at);
        const auto entry = known.constFind(message.id);
        if (entry != known.cend() && entry->version == message.changeKey)
            unchanged.append(at);
    }
    if (unchanged.isEmpty()) {
        PageRead whole = co_await readPage(session, url, pageSize, page, detailedLogging);
        co_return whole;
    }

    // The page in runs between the messages stepped over, each run asked for
    // from the link after the one before it.
    PageRead read;
    QUrl cursor = url;
    qsizetype position = 0;
    const auto take = [&read](const PageRead& part) {
        read.emails += part.emails;
        read.leftOutIds += part.leftOutIds;
    };
    // Whole pages again after this one.
    const auto wholePageAfter = [this, &url](const std::optional<QString>& link) -> std::optional<QString> {
        if (!link)
            return std::nullopt;
        return QString::fromUtf8(Office365ListingQuery::inShapeOf(nextPageUrl(*link), url, pageSize).toEncoded());
    };
    for (const qsizetype at : std::as_const(unchanged)) {
        const QString& id = listed.messages.at(at).id;
        if (at > position) {
            const int run = int(at - position);
            const PageRead before = co_await readPage(session, Office365ListingQuery::inShapeOf(cursor, url, run), run,
                                                      page, detailedLogging);
            take(before);
            // The folder ended sooner: it changed meanwhile.
            if (!before.nextLink)
                co_return read;
            cursor = nextPageUrl(*before.nextLink);
        }
        const Listed step = co_await listVersions(session, cursor, 1, page);
        if (step.messages.size() != 1 || step.messages.constFirst().id != id) {
            // The folder changed meanwhile: the rest of the page as it is now.
            const int rest = pageSize - int(position);
            const PageRead after = co_await readPage(session, Office365ListingQuery::inShapeOf(cursor, url, rest), rest,
                                                     page, detailedLogging);
            take(after);
            read.nextLink = wholePageAfter(after.nextLink);
            co_return read;
        }
        AppLogger::email().info(u"Left out Office 365 message %1 again: unchanged since it could not be downloaded"_s,
                                pub(id));
        read.leftOutIds.append(id);
        position = at + 1;
        if (!step.nextLink)
            co_return read;
        cursor = nextPageUrl(*step.nextLink);
    }
    const int rest = pageSize - int(position);
    if (rest == 0) {
        read.nextLink = QString::fromUtf8(Office365ListingQuery::inShapeOf(cursor, url, pageSize).toEncoded());
        co_return read;
    }
    const PageRead after =
        co_await readPage(session, Office365ListingQuery::inShapeOf(cursor, url, rest), rest, page, detailedLogging);
    take(after);
    read.nextLink = wholePageAfter(after.nextLink);
    co_return read;
}

QCoro::Task<FetchedEmails> Office365InboxListing::fetch(AccountSession session, FetchWindow window, int maxEmails,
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
    log.debug(u"Office 365 date range: %1 to %2"_s, pub(Office365ListingQuery::graphTime(window.start)),
              pub(Office365ListingQuery::graphTime(window.end)));
    if (isSharedMailbox(account)) {
        log.info(u"Accessing shared mailbox: %1 (authenticated as: %2)"_s, account.email, *account.loginEmail);
    }
    log.info(u"Office 365 pagination: fetching up to %1 emails in pages of %2"_s, maxEmails, pageSize);

    FetchedEmails fetched;
    QList<Email>& collected = fetched.emails;
    qint64 page = 1;
    qint64 pagesFetched = 0;
    const auto inbox = UndownloadableMessages::Folder::inbox;
    const QHash<QString, UndownloadableMessages::Entry> known = m_undownloadable.within(account.id, inbox, window);
    const std::optional<QList<QDateTime>> skipped = skippableSeconds(known);
    const Office365ListingQuery plainQuery(ProviderHttp::mailboxPath(account), window);
    const Office365ListingQuery query(ProviderHttp::mailboxPath(account), window, skipped.value_or(QList<QDateTime>()));
    bool skipping = !query.skipped().isEmpty();
    std::optional<QUrl> next = m_http.graphUrl(query.firstPage());
    // What lies in the seconds the pages step over.
    PageRead apart;
    QSet<QString> listed;
    bool readToTheEnd = false;
    while (next && collected.size() < maxEmails) {
        const qsizetype before = collected.size();
        report(double(before) / maxEmails, u"Fetching page "_s + numberText(page) + u" ("_s + numberText(before) + u'/'
                                               + countText(maxEmails, u"email", u"emails") + u")..."_s);
        const QString urlText = QString::fromUtf8(next->toEncoded());
        log.debug(u"Fetching Office 365 page %1: %2"_s, page, pub(urlText));
        log.detailed(u"Office 365 request URL: "_s + urlText, detailedLogging);
        PageRead read;
        std::optional<SkippingRead> first;
        if (skipping && page == 1) {
            first = co_await readSkippingOrNot(session, query, known, detailedLogging);
            // Refused: the plain listing from here on, read around the
            // messages that cannot be downloaded.
            skipping = first.has_value();
            if (!skipping)
                next = m_http.graphUrl(plainQuery.firstPage());
        }
        if (first) {
            read = std::move(first->page);
            apart = std::move(first->apart);
        } else if (known.isEmpty() || skipping) {
            read = co_await readPage(session, *next, pageSize, page, detailedLogging);
        } else {
            read = co_await readPageAround(session, *next, page, known, detailedLogging);
        }
        ++pagesFetched;
        const auto note = [&](const PageRead& part) {
            fetched.leftOutIds += part.leftOutIds;
            listed.unite(QSet<QString>(part.leftOutIds.cbegin(), part.leftOutIds.cend()));
            for (const Email& email : part.emails) {
                listed.insert(email.id);
                // Read after all: it changed since.
                if (known.contains(email.id))
                    m_undownloadable.forget(account.id, email.id);
            }
        };
        note(read);
        if (page == 1)
            note(apart);
        log.detailed(
            u"Office 365 page %1 - emails in response: %2, has next page: %3"_s.arg(
                QString::number(page), QString::number(read.emails.size()), read.nextLink ? u"true"_s : u"false"_s),
            detailedLogging);

        const qsizetype room = maxEmails - before;
        const qsizetype appended = std::min(room, read.emails.size());
        collected.append(read.emails.first(appended));
        log.info(u"Office 365 page %1: fetched %2 emails (total: %3)"_s, page, appended, collected.size());
        if (appended < read.emails.size()) {
            log.info(u"Reached maxEmails limit of %1"_s, maxEmails);
            break;
        }
        if (++page > pageLimit) {
            log.error(u"Reached maximum page limit (50 pages)"_s);
            break;
        }
        next = read.nextLink ? std::optional(nextPageUrl(*read.nextLink)) : std::nullopt;
        readToTheEnd = !next;
    }
    if (readToTheEnd)
        m_undownloadable.forgetUnlisted(account.id, inbox, window, listed);
    if (!apart.emails.isEmpty()) {
        collected += apart.emails;
        std::stable_sort(collected.begin(), collected.end(),
                         [](const Email& a, const Email& b) { return a.receivedDate > b.receivedDate; });
        if (collected.size() > maxEmails)
            collected.resize(std::max(maxEmails, 0));
    }
    fetched.leftOutIds.removeDuplicates();

    log.info(u"Successfully fetched %1 emails from Office 365 across %2 pages"_s, collected.size(), pagesFetched);
    if (!fetched.leftOutIds.isEmpty())
        log.error(u"Left out %1 that could not be downloaded"_s,
                  pub(countText(fetched.leftOutIds.size(), u"Office 365 message", u"Office 365 messages")));
    report(1.0, u"Done fetching "_s + countText(collected.size(), u"email", u"emails"));
    co_return fetched;
}

} // namespace qm
