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

// Qt's ranges: 1-99 are connection failures, 101-199 proxy failures. Those
// mean no (complete) answer even when a status line arrived first.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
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

void NetworkTransfer::throwIfFailed() const
{
    if (m_outcome->timedOut)
        throw NetworkError(NetworkError::Code::timedOut, m_reply->errorString());
    const QNetworkReply::NetworkError error = m_reply->error();
    if (error == QNetworkReply::OperationCanceledError)
        throw NetworkError(NetworkError::Code::cancelled, m_reply->errorString());
    if (isTransportFailure(error))
        throw NetworkError(NetworkError::codeFor(error), m_reply->errorString());
}

} // namespace qm
