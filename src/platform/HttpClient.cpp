#include "platform/HttpClient.h"

#include "platform/NetworkError.h"
#include "platform/NetworkTransfer.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace qm {

namespace {

HttpResponse answerOf(NetworkTransfer& transfer, bool bodyRequired)
{
    transfer.throwIfFailed(bodyRequired);
    QNetworkReply& reply = *transfer.reply();
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw NetworkError(NetworkError::Code::badServerResponse, reply.errorString());
    return {status.toInt(), reply.rawHeaderPairs(), transfer.cameWhole() ? transfer.takeBody() : QByteArray()};
}

} // namespace

HttpClient::HttpClient(QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
}

HttpClient::~HttpClient() = default;

QNetworkAccessManager& HttpClient::networkAccessManager() const
{
    return *m_manager;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request, CancelToken cancel)
{
    NetworkTransfer transfer(*m_manager, request, cancel);
    QNetworkReply* const reply = transfer.reply();
    co_await reply;
    co_return answerOf(transfer, request.bodyRequired);
}

} // namespace qm
