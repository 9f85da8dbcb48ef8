#include "services/mail/graph/Office365ActionState.h"

#include "core/AppLogger.h"
#include "core/JsonDecodeError.h"
#include "platform/HttpFailureText.h"
#include "platform/HttpStatus.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/graph/GraphBatchRequest.h"
#include "services/mail/graph/Office365InboxStatus.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

bool movesOutOfInbox(BulkEmailAction action)
{
    return action != BulkEmailAction::markRead && action != BulkEmailAction::markUnread;
}

// None when the message's answer does not tell.
std::optional<bool> standsAsLeftBy(BulkEmailAction action, const HttpResponse& answer, const QString& inboxFolderId)
{
    if (answer.status == HttpStatus::notFound)
        return true;
    if (answer.status != 200)
        return std::nullopt;
    const QJsonObject message = QJsonDocument::fromJson(answer.body).object();
    if (movesOutOfInbox(action)) {
        const QJsonValue folder = message.value(u"parentFolderId");
        // Wherever it went, sending the move again would take it from there.
        return folder.isString() ? std::optional(folder.toString() != inboxFolderId) : std::nullopt;
    }
    const QJsonValue isRead = message.value(u"isRead");
    if (!isRead.isBool())
        return std::nullopt;
    return isRead.toBool() == (action == BulkEmailAction::markRead);
}

} // namespace

Office365ActionState::Office365ActionState(const ProviderHttp& http)
    : m_http(http)
{
}

QJsonArray Office365ActionState::batchRequests(BulkEmailAction action, const QStringList& emailIds,
                                               const QString& mailboxPath)
{
    const QString select = movesOutOfInbox(action) ? u"parentFolderId"_s : u"isRead"_s;
    QJsonArray requests;
    for (qsizetype position = 0; position < emailIds.size(); ++position) {
        const QString url = u"/"_s + mailboxPath + u"/messages/"_s + ProviderHttp::pathSegment(emailIds.at(position))
                            + u"?$select="_s + select;
        requests.append(GraphBatchRequest::requestObject(position, "GET", url));
    }
    return requests;
}

ActionStateMap Office365ActionState::parseOffice365BatchResponse(BulkEmailAction action, const QByteArray& data,
                                                                 const QStringList& emailIds,
                                                                 const QString& inboxFolderId)
{
    QList<HttpResponse> answers;
    try {
        answers = GraphBatchRequest::answersInOrder(data, emailIds.size());
    } catch (const JsonDecodeError&) {
        AppLogger::email().error(u"Failed to parse Office 365 batch response"_s);
        return {};
    }
    ActionStateMap result;
    for (qsizetype position = 0; position < emailIds.size(); ++position) {
        if (const std::optional<bool> stands = standsAsLeftBy(action, answers.at(position), inboxFolderId))
            result.insert(emailIds.at(position), *stands);
    }
    return result;
}

QCoro::Task<ActionStateMap> Office365ActionState::performBatch(BulkEmailAction action, QStringList emailIds,
                                                               AccountSession session, QString inboxFolderId) const
{
    const HttpRequest request = GraphBatchRequest::request(
        GraphBatchRequest::endpoint(m_http.endpoints().graph), session.accessToken(),
        batchRequests(action, emailIds, ProviderHttp::mailboxPath(session.account())), m_http.timeout());
    const QString operation = u"checking what Office 365 did with a bulk action"_s;
    const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
    if (response.status != 200) {
        AppLogger::email().error(u"Office 365 batch action check failed: HTTP %1"_s, response.status);
        throw EmailFetchError(response.status,
                              HttpFailureText::failed(u"Could not check what Office 365 did with the emails.",
                                                      u"Office 365", response.status));
    }
    co_return parseOffice365BatchResponse(action, response.body, emailIds, inboxFolderId);
}

QCoro::Task<ActionStateMap> Office365ActionState::check(BulkEmailAction action, QStringList emailIds,
                                                        AccountSession session) const
{
    const Office365InboxStatus inbox(m_http);
    QString inboxFolderId;
    if (movesOutOfInbox(action))
        inboxFolderId = co_await inbox.inboxFolderId(session);
    ActionStateMap result;
    for (qsizetype start = 0; start < emailIds.size(); start += GraphBatchRequest::maxRequests) {
        const QStringList batch = emailIds.mid(start, GraphBatchRequest::maxRequests);
        const ActionStateMap answered = co_await performBatch(action, batch, session, inboxFolderId);
        result.insert(answered);
    }
    co_return result;
}

} // namespace qm
