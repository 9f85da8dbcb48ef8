#include "platform/HttpClient.h"

#include "platform/NetworkError.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace qm {

namespace {

struct TransferOutcome
{
    bool timedOut = false;
};

struct DeleteLater
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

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

// Aborts the transfer when it makes no progress for the request's time-out.
// Our own timer rather than the reply's transfer time-out, which some Qt
// versions report as a plain cancellation.
void armWatchdog(QNetworkReply* reply, std::chrono::milliseconds timeout,
                 const std::shared_ptr<TransferOutcome>& outcome)
{
    auto* watchdog = new QTimer(reply);
    watchdog->setSingleShot(true);
    watchdog->setInterval(timeout);
    QObject::connect(watchdog, &QTimer::timeout, reply, [reply, outcome] {
        if (reply->isFinished())
            return;
        outcome->timedOut = true;
        reply->abort();
    });
    const auto restart = [watchdog] { watchdog->start(); };
    QObject::connect(reply, &QNetworkReply::downloadProgress, watchdog, restart);
    QObject::connect(reply, &QNetworkReply::uploadProgress, watchdog, restart);
    watchdog->start();
}

HttpResponse answerOf(QNetworkReply& reply, const TransferOutcome& outcome)
{
    if (outcome.timedOut)
        throw NetworkError(NetworkError::Code::timedOut, reply.errorString());
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::OperationCanceledError)
        throw NetworkError(NetworkError::Code::cancelled, reply.errorString());
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(error) || !status.isValid()) {
        const auto code = error == QNetworkReply::NoError ? NetworkError::Code::badServerResponse
                                                          : NetworkError::codeFor(error);
        throw NetworkError(code, reply.errorString());
    }
    return {status.toInt(), reply.rawHeaderPairs(), reply.readAll()};
}

} // namespace

HttpClient::HttpClient(QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
}

HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared()
{
    static HttpClient* const instance = new HttpClient(QCoreApplication::instance());
    return *instance;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request, CancelToken cancel)
{
    if (cancel.isCancelled())
        throw NetworkError(NetworkError::Code::cancelled);
    checkUrl(request.url);

    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    QNetworkReply* const reply = m_manager->sendCustomRequest(networkRequest, request.method, request.body);
    const std::unique_ptr<QNetworkReply, DeleteLater> owner(reply);

    const auto outcome = std::make_shared<TransferOutcome>();
    armWatchdog(reply, request.timeout, outcome);
    const QPointer<QNetworkReply> guard(reply);
    auto registration = cancel.onCancel([guard] {
        if (!guard || guard->isFinished())
            return;
        // Later, from the event loop: aborting here would finish the transfer
        // and resume its waiting coroutine inside the canceller's call.
        QMetaObject::invokeMethod(guard.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    });

    co_await reply;
    registration.release();
    co_return answerOf(*reply, *outcome);
}

} // namespace qm
