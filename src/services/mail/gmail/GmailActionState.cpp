#include "services/mail/gmail/GmailActionState.h"

#include "core/AppLogger.h"
#include "platform/HttpFailureText.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/gmail/GmailBatchRequest.h"
#include "services/mail/gmail/GmailInboxStatus.h"

namespace qm {

using namespace Qt::StringLiterals;

GmailActionState::GmailActionState(const ProviderHttp& http)
    : m_http(http)
{
}

bool GmailActionState::standsAsLeftBy(BulkEmailAction action, const QStringList& labelIds)
{
    switch (action) {
    case BulkEmailAction::archive:
    case BulkEmailAction::spam:
    case BulkEmailAction::delete_:
        // Wherever it went, sending the move again would take it from there.
        return !labelIds.contains(u"INBOX"_s);
    case BulkEmailAction::markRead:
        return !labelIds.contains(u"UNREAD"_s);
    case BulkEmailAction::markUnread:
        return labelIds.contains(u"UNREAD"_s);
    }
    Q_UNREACHABLE();
    return false;
}

ActionStateMap GmailActionState::parseGmailBatchResponse(BulkEmailAction action, const HttpResponse& response,
                                                         const QStringList& emailIds)
{
    ActionStateMap result;
    const QList<std::optional<QString>> pieces = GmailBatchRequest::answerPieces(response, emailIds.size());
    for (qsizetype position = 0; position < emailIds.size(); ++position) {
        const std::optional<QString>& piece = pieces.at(position);
        if (!piece)
            continue;
        if (GmailInboxStatus::reportsGone(*piece)) {
            result.insert(emailIds.at(position), true);
            continue;
        }
        if (const std::optional<QStringList> labels = GmailInboxStatus::labelIdsIn(*piece))
            result.insert(emailIds.at(position), standsAsLeftBy(action, *labels));
    }
    return result;
}

QCoro::Task<ActionStateMap> GmailActionState::performBatch(BulkEmailAction action, QStringList emailIds,
                                                           AccountSession session) const
{
    const QString boundary = GmailBatchRequest::newBoundary();
    const QByteArray body = GmailInboxStatus(m_http).batchBody(emailIds, boundary);
    const HttpRequest request = GmailBatchRequest::request(GmailBatchRequest::endpoint(m_http.endpoints().gmail),
                                                           session.accessToken(), boundary, body, m_http.timeout());
    const QString operation = u"checking what Gmail did with a bulk action"_s;
    const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
    if (response.status != 200) {
        AppLogger::email().error(u"Gmail batch action check failed: HTTP %1"_s, response.status);
        throw EmailFetchError(
            response.status,
            HttpFailureText::failed(u"Could not check what Gmail did with the emails.", u"Gmail", response.status));
    }
    co_return parseGmailBatchResponse(action, response, emailIds);
}

QCoro::Task<ActionStateMap> GmailActionState::check(BulkEmailAction action, QStringList emailIds,
                                                    AccountSession session) const
{
    ActionStateMap result;
    for (qsizetype start = 0; start < emailIds.size(); start += GmailInboxStatus::batchSize) {
        const QStringList chunk = emailIds.mid(start, GmailInboxStatus::batchSize);
        const ActionStateMap batch = co_await performBatch(action, chunk, session);
        result.insert(batch);
    }
    co_return result;
}

} // namespace qm
