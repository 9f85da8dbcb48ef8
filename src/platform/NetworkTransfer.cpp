#include "platform/NetworkTransfer.h"

#include "platform/NetworkError.h"
#include "platform/PendingWork.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace qm {

struct NetworkTransfer::Outcome
{
    bool timedOut = false;
    // Counted until the reply finishes.
    std::optional<PendingWait> pending{std::in_place};
};

namespace {

void checkUrl(const QUrl& url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        throw NetworkError(NetworkError::Code::badURL, url.toString());
    if (url.scheme() != u"http" && url.scheme() != u"https")
        throw NetworkError(NetworkError::Code::unsupportedURL, url.scheme());
}

// The error Qt sets on a reply for its HTTP status alone (4xx and 5xx);
// such a reply is an answer all the same.
QNetworkReply::NetworkError errorForStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        break;
    }
    if (status > 500)
        return QNetworkReply::UnknownServerError;
    if (status >= 400)
        return QNetworkReply::UnknownContentError;
    return QNetworkReply::NoError;
}

// Whether the reply came whole: with no error, or with only the error of its
// own 4xx or 5xx status. Any other error (a lost connection, a body that
// could not be decompressed, a broken reply) means the body is missing or
// cut short, whatever the status line said. A 4xx status whose own error is
// Qt's catch-all content error cannot be told from a body that failed to
// decompress; its (empty) body is taken as the answer's.
bool replyCameWhole(const QNetworkReply& reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return true;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 400 && error == errorForStatus(status.toInt());
}

QNetworkReply* start(QNetworkAccessManager& manager, const HttpRequest& request)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    return manager.sendCustomRequest(networkRequest, request.method, request.body);
}

} // namespace

NetworkTransfer::NetworkTransfer(QNetworkAccessManager& manager, const HttpRequest& request, const CancelToken& cancel)
    : m_reply(nullptr)
    , m_outcome(std::make_shared<Outcome>())
{
    const CancelToken programEnd = PendingWork::token();
    if (cancel.isCancelled() || programEnd.isCancelled())
        throw NetworkError(NetworkError::Code::cancelled);
    checkUrl(request.url);
    m_reply = start(manager, request);

    auto* watchdog = new QTimer(m_reply);
    watchdog->setSingleShot(true);
    watchdog->setInterval(request.timeout);
    QObject::connect(watchdog, &QTimer::timeout, m_reply, [reply = m_reply, outcome = m_outcome] {
        if (reply->isFinished())
            return;
        outcome->timedOut = true;
        reply->abort();
    });
    QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [outcome = m_outcome] { outcome->pending.reset(); });
    const auto restart = [watchdog] { watchdog->start(); };
    QObject::connect(m_reply, &QNetworkReply::downloadProgress, watchdog, restart);
    QObject::connect(m_reply, &QNetworkReply::uploadProgress, watchdog, restart);
    watchdog->start();

    const QPointer<QNetworkReply> guard(m_reply);
    const auto abort = [guard] {
        if (!guard || guard->isFinished())
            return;
        // Later, from the event loop: aborting here would finish the transfer
        // and resume its waiting coroutine inside the canceller's call.
        QMetaObject::invokeMethod(guard.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    m_registration = cancel.onCancel(abort);
    m_programEnd = programEnd.onCancel(abort);
}

NetworkTransfer::~NetworkTransfer()
{
    if (!m_reply)
        return;
    if (!m_reply->isFinished())
        m_reply->abort();
    m_reply->deleteLater();
}

void NetworkTransfer::throwIfFailed(bool bodyRequired) const
{
    if (m_outcome->timedOut)
        throw NetworkError(NetworkError::Code::timedOut, m_reply->errorString());
    if (cameWhole())
        return;
    const bool answered = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!bodyRequired && answered && m_reply->error() != QNetworkReply::OperationCanceledError)
        return;
    throw NetworkError(NetworkError::codeFor(m_reply->error()), m_reply->errorString());
}

bool NetworkTransfer::cameWhole() const
{
    return replyCameWhole(*m_reply);
}

} // namespace qm
