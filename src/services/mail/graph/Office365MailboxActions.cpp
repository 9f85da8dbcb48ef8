#include "services/mail/graph/Office365MailboxActions.h"

#include "core/AppLogger.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/MailboxActionResponse.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/graph/GraphBatchRequest.h"
#include "services/mail/graph/Office365ActionRequest.h"

#include <QJsonDocument>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView providerName = u"Office 365";

} // namespace

Office365MailboxActions::Office365MailboxActions(const ProviderHttp& http, const RateLimitRetry& retry)
    : m_http(http)
    , m_retry(retry)
{
}

HttpRequest Office365MailboxActions::buildOffice365SingleActionRequest(BulkEmailAction action, const QString& emailId,
                                                                       const QString& mailboxPath,
                                                                       const QString& accessToken) const
{
    const Office365ActionRequest shape = Office365ActionRequest::forAction(action);
    const QUrl url = m_http.graphUrl(shape.relativePath(mailboxPath, emailId));
    if (shape.body)
        return m_http.withJson(shape.method, url, accessToken,
                               QJsonDocument(*shape.body).toJson(QJsonDocument::Compact));
    HttpRequest request = HttpRequest::get(url);
    request.method = shape.method;
    request.setBearerToken(accessToken).setTimeout(m_http.timeout());
    return request;
}

QCoro::Task<void> Office365MailboxActions::performOffice365BulkAction(BulkEmailAction action, Email email,
                                                                      AccountSession session) const
{
    const QString accessToken = session.accessToken();
    // An empty id would address the message collection instead of a message.
    if (email.id.isEmpty())
        throw EmailFetchError::invalidUrl();
    const QString mailboxPath = ProviderHttp::mailboxPath(session.account());
    const HttpRequest request = buildOffice365SingleActionRequest(action, email.id, mailboxPath, accessToken);
    if (!request.url.isValid())
        throw EmailFetchError::invalidUrl();
    const QString operation = u"performing an Office 365 mailbox action"_s;
    const HttpResponse response = co_await m_http.sendAuthorized(session, request, operation);
    const Logger& log = AppLogger::email();
    if (response.status == 404) {
        log.error(u"Office 365 404 - Message not found. Email ID: %1, Mailbox path: %2, URL: %3"_s, email.id,
                  mailboxPath, request.url.toString(QUrl::FullyEncoded));
        if (const auto text = response.utf8Body())
            log.error(u"Office 365 404 response body: %1"_s, *text);
    }
    MailboxActionResponse::validateHttpResponse(response, action, providerName);
    log.info(u"Successfully performed %1 on email: %2"_s, pub(enumToString(action)), email.subject);
}

QCoro::Task<BatchActionOutcome> Office365MailboxActions::performOffice365BulkActionBatch(BulkEmailAction action,
                                                                                         QStringList emailIds,
                                                                                         AccountSession session,
                                                                                         CancelToken cancel,
                                                                                         BatchListener listener) const
{
    const Logger& log = AppLogger::email();
    const QString mailboxPath = ProviderHttp::mailboxPath(session.account());
    const QUrl url = GraphBatchRequest::endpoint(m_http.endpoints().graph);
    BatchActionOutcome outcome;
    BatchProgress progress(std::move(listener));
    for (qsizetype start = 0; start < emailIds.size(); start += GraphBatchRequest::maxRequests) {
        if (outcome.failIfCancelled(cancel, emailIds.mid(start)))
            co_return outcome;
        const QStringList batch = emailIds.mid(start, GraphBatchRequest::maxRequests);
        log.info(u"Office 365 batch: %1 emails for %2"_s, batch.size(), pub(enumToString(action)));
        const HttpRequest request = GraphBatchRequest::request(
            url, session.accessToken(), GraphBatchRequest::buildOffice365BatchRequests(action, batch, mailboxPath),
            m_http.timeout());
        // A named operation: GCC 12 mishandles a converted temporary that
        // lives across the suspension.
        const RateLimitRetry::Operation send = [&http = m_http, request, session] {
            return http.sendAuthorized(session, request, u"sending an Office 365 batch"_s);
        };
        progress.sending(batch);
        const RateLimitRetry::Outcome sent = co_await m_retry.attempt(RateLimitRetry::batchMaxRetries, send, cancel);
        if (sent.failure && outcome.failIfCancelled(cancel, emailIds.mid(start), sent.cutOff ? batch.size() : 0))
            co_return outcome;
        if (const std::optional<QString> refusal = sent.refusal()) {
            outcome.failed.append(emailIds.mid(start));
            log.error(u"Office 365 batch auth error: %1"_s, pub(*refusal));
            outcome.isAuthError = true;
            co_return outcome;
        }
        if (sent.failure) {
            if (sent.isNetworkError) {
                log.error(u"Office 365 batch network error: %1"_s, pub(*sent.failure));
                outcome.isNetworkError = true;
            } else {
                log.error(u"Office 365 batch error: %1"_s, pub(*sent.failure));
            }
            outcome.failed.append(batch);
            continue;
        }
        if (sent.retriesExhausted) {
            log.error(u"Office 365 batch: rate limit retries exhausted for %1 emails"_s, batch.size());
            outcome.failed.append(batch);
            continue;
        }
        const int status = sent.response->status;
        if (status != 200) {
            log.error(u"Office 365 batch failed: HTTP %1"_s, status);
            outcome.failed.append(batch);
            continue;
        }
        const BatchActionOutcome answers =
            GraphBatchRequest::parseOffice365BulkActionBatchResponse(sent.response->body, batch);
        outcome.merge(answers);
        log.info(u"Office 365 batch: %1 succeeded, %2 failed"_s, answers.succeeded.size(), answers.failed.size());
        progress.report(outcome);
    }
    co_return outcome;
}

} // namespace qm
