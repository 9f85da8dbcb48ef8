#include "services/mail/gmail/GmailHistorySync.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "platform/HttpFailureText.h"
#include "platform/HttpStatus.h"
#include "services/mail/DeltaSyncError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/EmailFetchService.h"
#include "services/mail/MailboxNames.h"
#include "services/mail/gmail/GmailHistoryPage.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

// An answer that a later pass may get otherwise: the service was busy or
// failing, the token was refused, or the answer was no refusal at all.
// Every other 4xx refusal will be the same next time.
bool mayPassLater(int status)
{
    return status == 401 || status == 403 || status == HttpStatus::requestTimeout
           || status == HttpStatus::tooManyRequests || status >= 500 || status < 400;
}

// Throws JsonDecodeError when `data` is not JSON; none for JSON that is not
// an object.
std::optional<QJsonObject> objectOf(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Code::malformedDocument, {}, error.errorString());
    return document.isObject() ? std::optional(document.object()) : std::nullopt;
}

// Gmail names its own labels in capitals ("INBOX", "CATEGORY_SOCIAL"); a
// user's label has an id of another form ("Label_12").
bool isSystemLabelId(const QString& id)
{
    static const QRegularExpression system(u"^[A-Z][A-Z0-9_]*$"_s);
    return system.match(id).hasMatch();
}

void skipUnreadable(const QString& id, const Error& error, bool gone)
{
    // A message deleted since is routine; any other is lost to the program.
    const QString line = u"Failed to fetch Gmail message %1 during delta sync: %2"_s;
    const Logger& log = AppLogger::email();
    if (gone)
        log.debug(line, id, errorDescription(error));
    else
        log.error(line, id, errorDescription(error));
}

} // namespace

GmailHistorySync::GmailHistorySync(EmailFetchService& service)
    : m_service(service)
{
}

QUrl GmailHistorySync::historyPageUrl(quint64 startHistoryId, const std::optional<QString>& pageToken) const
{
    QString relative = u"history?startHistoryId="_s + QString::number(startHistoryId)
                       + u"&historyTypes=messageAdded&historyTypes=messageDeleted"
                         u"&historyTypes=labelAdded&historyTypes=labelRemoved"_s;
    if (pageToken)
        relative += u"&pageToken="_s + QString::fromLatin1(QUrl::toPercentEncoding(*pageToken));
    return m_service.feedHttp().gmailUrl(relative);
}

Email GmailHistorySync::statusRecord(const QString& id, const QUuid& accountId, bool isRead,
                                     std::optional<bool> inInbox) const
{
    Email email;
    email.id = id;
    email.providerAccountId = accountId;
    email.receivedDate = m_service.clock().now();
    email.isRead = isRead;
    email.inInbox = inInbox;
    return email;
}

QHash<QString, QStringList> GmailHistorySync::categoryLabels(const QHash<QString, QSet<QString>>& takenOff,
                                                             const QHash<QString, QString>& labelMap)
{
    QHash<QString, QStringList> categories;
    for (auto message = takenOff.cbegin(); message != takenOff.cend(); ++message) {
        QStringList names;
        for (const QString& id : *message) {
            const QString name = labelMap.value(id);
            if (name.startsWith(MailboxNames::categoryPrefix))
                names.append(MailboxNames::stripCategoryPrefix(name));
            else if (name.isEmpty() && !isSystemLabelId(id))
                names.append(QString());
        }
        if (!names.isEmpty())
            categories.insert(message.key(), names);
    }
    return categories;
}

QCoro::Task<FetchedEmails> GmailHistorySync::readAddedMessages(QStringList ids, QSet<QString> sentIds,
                                                               AccountSession session,
                                                               QHash<QString, QString> labelMap) const
{
    FetchedEmails messages;
    for (const QString& id : ids) {
        const bool sent = sentIds.contains(id);
        const auto folder = sent ? UndownloadableMessages::Folder::sent : UndownloadableMessages::Folder::inbox;
        try {
            // Left out, and named, when it could not be downloaded.
            std::optional<Email> email =
                co_await m_service.gmailInbox().readListedMessage(id, session, labelMap, folder);
            if (!email) {
                messages.leftOutIds.append(id);
                continue;
            }
            if (sent)
                email->inInbox = false;
            messages.emails.append(std::move(*email));
        } catch (const EmailFetchError& error) {
            // A message that may be read later fails the pass, so that the
            // history id does not move past it; one that never will is left
            // out, or it would hold back every other change for good.
            if (mayPassLater(error.code()))
                throw;
            skipUnreadable(id, error, error.code() == HttpStatus::notFound);
        } catch (const JsonDecodeError& error) {
            skipUnreadable(id, error, false);
        }
    }
    co_return messages;
}

QCoro::Task<DeltaSyncResult> GmailHistorySync::fetch(AccountSession session, quint64 startHistoryId,
                                                     QSet<QString> existingEmailIds) const
{
    co_await session.ready();
    // A token the label listing had to renew replaces the rejected one for
    // the rest of the pass (the session hands it back to the caller).
    if (m_service.gmailLabelCacheNeedsRefresh(session.account().id))
        co_await m_service.refreshGmailLabelCache(session);
    const EmailAccount account = session.account();
    const QHash<QString, QString> labelMap = m_service.gmailLabelCache().labels(account.id);
    const Logger& log = AppLogger::email();

    DeltaSyncResult result;
    // Per message, the label ids taken off and not given back so far.
    QHash<QString, QSet<QString>> takenOff;
    quint64 latestHistoryId = startHistoryId;
    std::optional<quint64> lastHandledRecord;
    bool readToTheEnd = false;
    std::optional<QString> pageToken;
    for (int pageNumber = 1;; ++pageNumber) {
        const QUrl url = historyPageUrl(startHistoryId, pageToken);
        const HttpRequest request = m_service.feedHttp().get(url, session.accessToken());
        const QString operation = u"reading the Gmail history"_s;
        const HttpResponse response = co_await m_service.feedHttp().sendAuthorized(session, request, operation);
        if (response.status == HttpStatus::notFound)
            throw DeltaSyncError::tokenExpired();
        if (response.status != 200) {
            AppLogger::email().error(u"Gmail history sync failed: HTTP %1"_s, response.status);
            throw DeltaSyncError(
                response.status,
                HttpFailureText::failed(u"Could not fetch the changes to the Gmail inbox.", u"Gmail", response.status));
        }
        const std::optional<GmailHistoryPage> page = GmailHistoryPage::read(response.body);
        if (!page)
            break;
        latestHistoryId = page->historyId.value_or(latestHistoryId);

        for (const QString& id : page->inboxStubIds)
            result.updatedEmails.append(statusRecord(id, account.id, false, true));
        const FetchedEmails added = co_await readAddedMessages(page->addedIds, page->sentIds, session, labelMap);
        result.leftOutIds += added.leftOutIds;
        for (const Email& email : added.emails)
            (existingEmailIds.contains(email.id) ? result.updatedEmails : result.newEmails).append(email);
        for (const QString& id : page->readStubIds()) {
            const bool leftInbox = page->leftInboxIds.contains(id);
            result.updatedEmails.append(
                statusRecord(id, account.id, true, leftInbox ? std::optional(false) : std::nullopt));
        }
        for (const QString& id : page->leftInboxStubIds())
            result.updatedEmails.append(statusRecord(id, account.id, false, false));
        result.deletedEmailIds.append(page->deletedIds);
        for (auto given = page->labelsGiven.cbegin(); given != page->labelsGiven.cend(); ++given)
            takenOff[given.key()].subtract(*given);
        for (auto taken = page->labelsTakenOff.cbegin(); taken != page->labelsTakenOff.cend(); ++taken)
            takenOff[taken.key()].unite(*taken);
        if (page->lastRecordId)
            lastHandledRecord = page->lastRecordId;

        if (!page->nextPageToken) {
            readToTheEnd = true;
            break;
        }
        if (pageNumber == pageLimit) {
            log.error(u"Gmail history sync hit page limit (50), results may be incomplete"_s);
            break;
        }
        pageToken = page->nextPageToken;
    }

    // The mailbox's current id covers every record, so it is only safe once
    // all of them were handled; otherwise the next pass starts after the last
    // record this one handled.
    result.newHistoryId = readToTheEnd ? latestHistoryId : lastHandledRecord.value_or(startHistoryId);
    for (const QString& id : std::as_const(result.deletedEmailIds))
        takenOff.remove(id);
    result.categoryLabelsTakenOff = categoryLabels(takenOff, m_service.gmailLabelCache().labels(account.id));
    log.info(u"Gmail history sync: %1 new, %2 updated, %3 deleted"_s, result.newEmails.size(),
             result.updatedEmails.size(), result.deletedEmailIds.size());
    co_return result;
}

QCoro::Task<quint64> GmailHistorySync::currentHistoryId(AccountSession session) const
{
    co_await session.ready();
    const ProviderHttp& http = m_service.feedHttp();
    const QString operation = u"looking up the Gmail history ID"_s;

    // The mailbox's own current id, not that of its newest message: a
    // message's id can lie below the oldest history the mailbox still keeps
    // (an old newest message, one dated in the future), and a feed started
    // there would be refused on every pass.
    const HttpRequest request = http.get(http.gmailUrl(u"profile"_s), session.accessToken());
    const HttpResponse profile = co_await http.sendAuthorized(session, request, operation);
    if (profile.status != 200) {
        AppLogger::email().error(u"Failed to get Gmail history ID: HTTP %1"_s, profile.status);
        throw DeltaSyncError(profile.status,
                             HttpFailureText::failed(u"Could not start following the changes to the Gmail inbox.",
                                                     u"Gmail", profile.status));
    }
    const std::optional<QJsonObject> object = objectOf(profile.body);
    if (!object)
        throw DeltaSyncError(DeltaSyncError::noStatus, u"Invalid profile response"_s);
    const auto historyId = GmailHistoryPage::historyIdOf(object->value(u"historyId"));
    if (!historyId)
        throw DeltaSyncError(DeltaSyncError::noStatus, u"Could not parse historyId from profile"_s);
    co_return *historyId;
}

} // namespace qm
