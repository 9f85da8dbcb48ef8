#include "services/mail/graph/Office365InboxStatus.h"

#include "core/AppLogger.h"
#include "core/JsonDecodeError.h"
#include "platform/HttpFailureText.h"
#include "platform/HttpStatus.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/graph/GraphBatchRequest.h"
#include "services/mail/graph/GraphBatchResponse.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

bool isInInbox(const GraphStatusBatchItemResponse& entry, const QString& inboxFolderId)
{
    if (entry.status == HttpStatus::notFound)
        return false;
    if (entry.body && entry.body->parentFolderId)
        return *entry.body->parentFolderId == inboxFolderId;
    // A throttled or refused read tells nothing about where the message is.
    return true;
}

} // namespace

Office365InboxStatus::Office365InboxStatus(const ProviderHttp& http)
    : m_http(http)
{
}

QJsonArray Office365InboxStatus::batchRequests(const QStringList& emailIds, const QString& mailboxPath)
{
    QJsonArray requests;
    for (qsizetype position = 0; position < emailIds.size(); ++position) {
        const QString url = u"/"_s + mailboxPath + u"/messages/"_s + ProviderHttp::pathSegment(emailIds.at(position))
                            + u"?$select=parentFolderId"_s;
        requests.append(GraphBatchRequest::requestObject(position, "GET", url));
    }
    return requests;
}

InboxStatusMap Office365InboxStatus::parseOffice365BatchResponse(const QByteArray& data, const QStringList& emailIds,
                                                                 const QString& inboxFolderId)
{
    GraphStatusBatchResponse answer;
    try {
        answer = GraphStatusBatchResponse::decode(data);
    } catch (const JsonDecodeError&) {
        AppLogger::email().error(u"Failed to parse Office 365 batch response"_s);
        return {};
    }
    InboxStatusMap result;
    for (const GraphStatusBatchItemResponse& entry : std::as_const(answer.responses)) {
        if (const auto position = GraphBatchRequest::position(entry.id, emailIds.size()))
            result.insert(emailIds.at(*position), isInInbox(entry, inboxFolderId));
    }
    return result;
}

QCoro::Task<QString> Office365InboxStatus::inboxFolderId(AccountSession session) const
{
    const QUrl url = m_http.graphUrl(ProviderHttp::mailboxPath(session.account()) + u"/mailFolders/inbox?$select=id"_s);
    const HttpRequest request = m_http.get(url, session.accessToken());
    const QString operation = u"looking up the Office 365 inbox"_s;
    const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
    if (response.status != 200) {
        AppLogger::email().error(u"Failed to get inbox folder ID: HTTP %1"_s, response.status);
        throw EmailFetchError(response.status, HttpFailureText::failed(u"Could not find the Office 365 inbox.",
                                                                       u"Office 365", response.status));
    }
    co_return FolderResponse::decode(response.body).id;
}

QCoro::Task<InboxStatusMap> Office365InboxStatus::performBatch(QStringList emailIds, AccountSession session,
                                                               QString inboxFolderId) const
{
    const HttpRequest request = GraphBatchRequest::request(
        GraphBatchRequest::endpoint(m_http.endpoints().graph), session.accessToken(),
        batchRequests(emailIds, ProviderHttp::mailboxPath(session.account())), m_http.timeout());
    const QString operation = u"checking the Office 365 inbox status"_s;
    const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
    if (response.status != 200) {
        AppLogger::email().error(u"Office 365 batch status check failed: HTTP %1"_s, response.status);
        throw EmailFetchError(response.status,
                              HttpFailureText::failed(u"Could not check which emails are still in the inbox.",
                                                      u"Office 365", response.status));
    }
    co_return parseOffice365BatchResponse(response.body, emailIds, inboxFolderId);
}

QCoro::Task<InboxStatusMap> Office365InboxStatus::check(QStringList emailIds, AccountSession session) const
{
    const QString folderId = co_await inboxFolderId(session);
    InboxStatusMap result;
    for (qsizetype start = 0; start < emailIds.size(); start += batchSize) {
        const InboxStatusMap batch = co_await performBatch(emailIds.mid(start, batchSize), session, folderId);
        result.insert(batch);
    }
    AppLogger::email().info(u"Checked inbox status for %1 Office 365 emails"_s, result.size());
    co_return result;
}

} // namespace qm
