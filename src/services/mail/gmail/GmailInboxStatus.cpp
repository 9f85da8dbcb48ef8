#include "services/mail/gmail/GmailInboxStatus.h"

#include "core/AppLogger.h"
#include "platform/HttpFailureText.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/gmail/GmailBatchRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

bool isInInbox(const QString& piece)
{
    if (GmailInboxStatus::reportsGone(piece))
        return false;
    // Any other failure tells nothing about where the message is.
    const auto labels = GmailInboxStatus::labelIdsIn(piece);
    return !labels || labels->contains(u"INBOX"_s);
}

} // namespace

GmailInboxStatus::GmailInboxStatus(const ProviderHttp& http)
    : m_http(http)
{
}

std::optional<QStringList> GmailInboxStatus::labelIdsIn(const QString& piece)
{
    const qsizetype open = piece.indexOf(u'{');
    const qsizetype close = piece.lastIndexOf(u'}');
    if (open < 0 || close < open)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(piece.sliced(open, close - open + 1).toUtf8());
    const QJsonValue labels = document.object().value(u"labelIds");
    if (!labels.isArray())
        return std::nullopt;
    QStringList result;
    for (const QJsonValue& label : labels.toArray()) {
        if (!label.isString())
            return std::nullopt;
        result.append(label.toString());
    }
    return result;
}

bool GmailInboxStatus::reportsGone(const QString& piece)
{
    // The status line, or Gmail's error body, says the message is gone.
    return piece.contains(u"HTTP/1.1 404"_s) || piece.contains(u"\"code\": 404"_s);
}

QByteArray GmailInboxStatus::batchBody(const QStringList& emailIds, const QString& boundary) const
{
    QList<GmailBatchRequest::Part> parts;
    parts.reserve(emailIds.size());
    for (const QString& id : emailIds)
        parts.append({"GET", m_http.gmailUrl(u"messages/"_s + ProviderHttp::pathSegment(id) + u"?fields=labelIds"_s)});
    return GmailBatchRequest::body(parts, boundary);
}

InboxStatusMap GmailInboxStatus::parseGmailBatchResponse(const HttpResponse& response, const QStringList& emailIds)
{
    InboxStatusMap result;
    const QList<std::optional<QString>> pieces = GmailBatchRequest::answerPieces(response, emailIds.size());
    for (qsizetype position = 0; position < emailIds.size(); ++position) {
        const std::optional<QString>& piece = pieces.at(position);
        if (piece)
            result.insert(emailIds.at(position), isInInbox(*piece));
    }
    return result;
}

QCoro::Task<InboxStatusMap> GmailInboxStatus::performBatch(QStringList emailIds, AccountSession session) const
{
    const QString boundary = GmailBatchRequest::newBoundary();
    const HttpRequest request = GmailBatchRequest::request(GmailBatchRequest::endpoint(m_http.endpoints().gmail),
                                                           session.accessToken(), boundary,
                                                           batchBody(emailIds, boundary), m_http.timeout());
    const QString operation = u"checking the Gmail inbox status"_s;
    const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
    if (response.status != 200) {
        AppLogger::email().error(u"Gmail batch status check failed: HTTP %1"_s, response.status);
        throw EmailFetchError(response.status,
                              HttpFailureText::failed(u"Could not check which emails are still in the Gmail inbox.",
                                                      u"Gmail", response.status));
    }
    co_return parseGmailBatchResponse(response, emailIds);
}

QCoro::Task<InboxStatusMap> GmailInboxStatus::check(QStringList emailIds, AccountSession session) const
{
    InboxStatusMap result;
    for (qsizetype start = 0; start < emailIds.size(); start += batchSize) {
        const InboxStatusMap batch = co_await performBatch(emailIds.mid(start, batchSize), session);
        result.insert(batch);
    }
    AppLogger::email().info(u"Checked inbox status for %1 Gmail emails"_s, result.size());
    co_return result;
}

} // namespace qm
