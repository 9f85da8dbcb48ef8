#include "services/mail/gmail/GmailMailboxActions.h"

#include "core/AppLogger.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/MailboxActionResponse.h"
#include "services/mail/gmail/GmailBatchRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView providerName = u"Gmail";

QByteArray modifyBody(const GmailMailboxActions::LabelChanges& changes, const std::optional<QStringList>& ids)
{
    QJsonObject body;
    if (ids)
        body.insert(u"ids"_s, QJsonArray::fromStringList(*ids));
    if (!changes.addLabelIds.isEmpty())
        body.insert(u"addLabelIds"_s, QJsonArray::fromStringList(changes.addLabelIds));
    if (!changes.removeLabelIds.isEmpty())
        body.insert(u"removeLabelIds"_s, QJsonArray::fromStringList(changes.removeLabelIds));
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

GmailMailboxActions::GmailMailboxActions(const ProviderHttp& http, const RateLimitRetry& retry)
    : m_http(http)
    , m_retry(retry)
{
}

GmailMailboxActions::LabelChanges GmailMailboxActions::buildGmailBatchModifyLabels(BulkEmailAction action)
{
    switch (action) {
    case BulkEmailAction::archive:
        return {{}, {u"INBOX"_s}};
    case BulkEmailAction::spam:
        return {{u"SPAM"_s}, {u"INBOX"_s}};
    case BulkEmailAction::delete_:
        return {};
    case BulkEmailAction::markRead:
        return {{}, {u"UNREAD"_s}};
    case BulkEmailAction::markUnread:
        return {{u"UNREAD"_s}, {}};
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<HttpRequest> GmailMailboxActions::buildGmailSingleActionRequest(BulkEmailAction action,
                                                                              const QString& emailId,
                                                                              const QString& accessToken) const
{
    // An empty id would address the message collection instead of a message.
    if (emailId.isEmpty())
        return std::nullopt;
    const QString messagePath = u"messages/"_s + ProviderHttp::pathSegment(emailId);
    if (action == BulkEmailAction::delete_) {
        const QUrl url = m_http.gmailUrl(messagePath + u"/trash"_s);
        if (!url.isValid())
            return std::nullopt;
        HttpRequest request = HttpRequest::get(url);
        request.method = "POST";
        request.setBearerToken(accessToken).setTimeout(m_http.timeout());
        return request;
    }
    const QUrl url = m_http.gmailUrl(messagePath + u"/modify"_s);
    if (!url.isValid())
        return std::nullopt;
    return m_http.withJson("POST", url, accessToken, modifyBody(buildGmailBatchModifyLabels(action), std::nullopt));
}

QCoro::Task<void> GmailMailboxActions::performGmailBulkAction(BulkEmailAction action, Email email,
                                                              AccountSession session) const
{
    const std::optional<HttpRequest> request = buildGmailSingleActionRequest(action, email.id, session.accessToken());
    if (!request)
        throw EmailFetchError::invalidUrl();
    const QString operation = u"performing a Gmail mailbox action"_s;
    const HttpResponse response = co_await m_http.sendAuthorized(session, *request, operation);
    const Logger& log = AppLogger::email();
    if (response.status == 404) {
        log.error(u"Gmail 404 - Message not found. Email ID: %1, URL: %2"_s, email.id,
                  request->url.toString(QUrl::FullyEncoded));
        if (const auto text = response.utf8Body())
            log.error(u"Gmail 404 response body: %1"_s, *text);
    }
    MailboxActionResponse::validateHttpResponse(response, action, providerName);
    log.info(u"Successfully performed %1 on email: %2"_s, pub(enumToString(action)), email.subject);
}

RateLimitRetry::Operation GmailMailboxActions::sendOnce(HttpRequest request, AccountSession session) const
{
    return [&http = m_http, request = std::move(request), session = std::move(session)] {
        return http.sendAuthorized(session, request, u"sending a Gmail batch"_s);
    };
}

QCoro::Task<BatchActionOutcome> GmailMailboxActions::performGmailBatchModify(BulkEmailAction action,
                                                                             QStringList emailIds,
                                                                             AccountSession session, CancelToken cancel,
                                                                             BatchListener listener) const
{
    const Logger& log = AppLogger::email();
    const LabelChanges changes = buildGmailBatchModifyLabels(action);
    const QUrl url = m_http.gmailUrl(u"messages/batchModify"_s);
    BatchActionOutcome outcome;
    BatchProgress progress(listener);
    for (qsizetype start = 0; start < emailIds.size(); start += batchModifyLimit) {
        if (outcome.failIfCancelled(cancel, emailIds.mid(start)))
            co_return outcome;
        const QStringList chunk = emailIds.mid(start, batchModifyLimit);
        log.info(u"Gmail batchModify: %1 emails for %2"_s, chunk.size(), pub(enumToString(action)));
        if (!url.isValid()) {
            outcome.failed.append(chunk);
            continue;
        }
        const HttpRequest request = m_http.withJson("POST", url, session.accessToken(), modifyBody(changes, chunk));
        // A named operation: GCC 12 mishandles a temporary that lives across
        // the suspension.
        const RateLimitRetry::Operation send = sendOnce(request, session);
        progress.sending(chunk);
        const RateLimitRetry::Outcome sent = co_await m_retry.attempt(RateLimitRetry::batchMaxRetries, send, cancel);
        if (sent.failure && outcome.failIfCancelled(cancel, emailIds.mid(start), sent.cutOff ? chunk.size() : 0))
            co_return outcome;
        if (const std::optional<QString> refusal = sent.refusal()) {
            log.error(u"Gmail batchModify auth error: %1"_s, pub(*refusal));
            outcome.failed.append(emailIds.mid(start));
            outcome.isAuthError = true;
            co_return outcome;
        }
        if (sent.failure) {
            if (sent.isNetworkError) {
                log.error(u"Gmail batchModify network error: %1"_s, pub(*sent.failure));
                outcome.isNetworkError = true;
            } else {
                log.error(u"Gmail batchModify error: %1"_s, pub(*sent.failure));
            }
            outcome.failed.append(chunk);
            continue;
        }
        if (sent.retriesExhausted) {
            log.error(u"Gmail batchModify: rate limit retries exhausted for %1 emails"_s, chunk.size());
            outcome.failed.append(chunk);
            continue;
        }
        const int status = sent.response->status;
        if (status == 200 || status == 204) {
            outcome.succeeded.append(chunk);
            log.info(u"Gmail batchModify: %1 succeeded"_s, chunk.size());
            progress.report(outcome);
            continue;
        }
        log.error(u"Gmail batchModify failed with HTTP %1, falling back to single-email for %2 emails"_s, status,
                  chunk.size());
        QCoro::Task<BatchActionOutcome> fallback =
            performGmailSingleEmailFallback(action, chunk, session, cancel, listener);
        outcome.merge(co_await std::move(fallback));
        progress.skip(outcome);
    }
    co_return outcome;
}

QCoro::Task<BatchActionOutcome> GmailMailboxActions::performGmailBatchTrash(QStringList emailIds,
                                                                            AccountSession session, CancelToken cancel,
                                                                            BatchListener listener) const
{
    const Logger& log = AppLogger::email();
    const QUrl url = GmailBatchRequest::endpoint(m_http.endpoints().gmail);
    BatchActionOutcome outcome;
    BatchProgress progress(listener);
    for (qsizetype start = 0; start < emailIds.size(); start += GmailBatchRequest::maxParts) {
        if (outcome.failIfCancelled(cancel, emailIds.mid(start)))
            co_return outcome;
        const QStringList chunk = emailIds.mid(start, GmailBatchRequest::maxParts);
        log.info(u"Gmail batchTrash: %1 emails"_s, chunk.size());
        if (!url.isValid()) {
            outcome.failed.append(chunk);
            continue;
        }
        const QString boundary = GmailBatchRequest::newBoundary();
        const QByteArray body = GmailBatchRequest::trashBody(chunk, boundary, m_http.endpoints().gmail);
        const HttpRequest request =
            GmailBatchRequest::request(url, session.accessToken(), boundary, body, m_http.timeout());
        // A named operation: GCC 12 mishandles a temporary that lives across
        // the suspension.
        const RateLimitRetry::Operation send = sendOnce(request, session);
        progress.sending(chunk);
        const RateLimitRetry::Outcome sent = co_await m_retry.attempt(RateLimitRetry::batchMaxRetries, send, cancel);
        if (sent.failure && outcome.failIfCancelled(cancel, emailIds.mid(start), sent.cutOff ? chunk.size() : 0))
            co_return outcome;
        if (const std::optional<QString> refusal = sent.refusal()) {
            log.error(u"Gmail batchTrash auth error: %1"_s, pub(*refusal));
            outcome.failed.append(emailIds.mid(start));
            outcome.isAuthError = true;
            co_return outcome;
        }
        if (sent.failure) {
            if (sent.isNetworkError) {
                log.error(u"Gmail batchTrash network error: %1"_s, pub(*sent.failure));
                outcome.isNetworkError = true;
            } else {
                log.error(u"Gmail batchTrash error: %1"_s, pub(*sent.failure));
            }
            outcome.failed.append(chunk);
            continue;
        }
        if (sent.retriesExhausted) {
            log.error(u"Gmail batchTrash: rate limit retries exhausted for %1 emails"_s, chunk.size());
            outcome.failed.append(chunk);
            continue;
        }
        const int status = sent.response->status;
        if (status != 200) {
            log.error(u"Gmail batchTrash failed: HTTP %1, falling back to single-email requests"_s, status);
            QCoro::Task<BatchActionOutcome> fallback =
                performGmailSingleEmailFallback(BulkEmailAction::delete_, chunk, session, cancel, listener);
            outcome.merge(co_await std::move(fallback));
            progress.skip(outcome);
            continue;
        }
        const GmailBatchRequest::TrashOutcome parts =
            GmailBatchRequest::parseGmailBatchTrashResponse(*sent.response, chunk);
        outcome.succeeded.append(parts.succeeded);
        outcome.failed.append(parts.failed);
        outcome.isAuthError = outcome.isAuthError || parts.hasAuthError;
        log.info(u"Gmail batchTrash: %1 succeeded, %2 failed"_s, parts.succeeded.size(), parts.failed.size());
        progress.report(outcome);
    }
    co_return outcome;
}

QCoro::Task<BatchActionOutcome> GmailMailboxActions::performGmailSingleEmailFallback(BulkEmailAction action,
                                                                                     QStringList emailIds,
                                                                                     AccountSession session,
                                                                                     CancelToken cancel,
                                                                                     BatchListener listener) const
{
    BatchActionOutcome outcome;
    BatchProgress progress(listener);
    for (qsizetype at = 0; at < emailIds.size(); ++at) {
        if (outcome.failIfCancelled(cancel, emailIds.mid(at)))
            co_return outcome;
        const QString& id = emailIds.at(at);
        const std::optional<HttpRequest> request = buildGmailSingleActionRequest(action, id, session.accessToken());
        if (!request) {
            outcome.failed.append(id);
            continue;
        }
        // Without rate-limit waits; the outcome reads a failure as the
        // batches do.
        const RateLimitRetry::Operation send = sendOnce(*request, session);
        progress.sending({id});
        const RateLimitRetry::Outcome sent = co_await m_retry.attempt(0, send, cancel);
        if (sent.failure && outcome.failIfCancelled(cancel, emailIds.mid(at), sent.cutOff ? 1 : 0))
            co_return outcome;
        if (sent.isNetworkError || sent.refusal()) {
            outcome.failed.append(emailIds.mid(at));
            outcome.isNetworkError = sent.isNetworkError;
            outcome.isAuthError = !sent.isNetworkError;
            co_return outcome;
        }
        const int status = sent.response ? sent.response->status : 0;
        if ((status >= 200 && status < 300) || status == 404) {
            outcome.succeeded.append(id);
            progress.report(outcome);
            continue;
        }
        outcome.failed.append(id);
    }
    co_return outcome;
}

} // namespace qm
