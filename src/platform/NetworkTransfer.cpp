#include "platform/NetworkTransfer.h"

#include "platform/NetworkError.h"
#include "platform/PendingWork.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace qm {

using namespace Qt::StringLiterals;

struct NetworkTransfer::Outcome
{
    bool timedOut = false;
    // The body held outgrew `HttpRequest::maxBodySize`; it was dropped and
    // the transfer ended.
    bool tooLarge = false;
    // The body as read so far, unpacked, and not yet taken.
    QByteArray body;
    // Counted until the reply finishes.
    std::optional<PendingWait> pending{std::in_place};

    // Reads what has arrived, a piece at a time, straight into the body: Qt
    // unpacks a compressed body only as it is read, so the memory held never
    // passes the bound by more than a piece, whatever the body unpacks to.
    void take(QNetworkReply& reply)
    {
        constexpr qint64 largestPiece = 1024 * 1024;
        constexpr qint64 smallestPiece = 16 * 1024;
        while (!tooLarge && reply.bytesAvailable() > 0) {
            const qsizetype at = body.size();
            // What Qt has yet to unpack counts as one byte.
            const qint64 piece = std::clamp(reply.bytesAvailable(), smallestPiece, largestPiece);
            const qint64 wanted = std::min(piece, HttpRequest::maxBodySize + 1 - qint64(at));
            body.resize(at + wanted);
            const qint64 read = reply.read(body.data() + at, wanted);
            body.resize(at + std::max<qint64>(read, 0));
            if (read <= 0)
                return;
            if (body.size() > HttpRequest::maxBodySize)
                refuse(reply);
        }
    }

    void refuse(QNetworkReply& reply)
    {
        tooLarge = true;
        body = QByteArray();
        if (!reply.isFinished())
            abortLater(&reply);
    }

    // From the event loop: aborting at once would finish the transfer and
    // resume its waiting coroutine inside the reply's own signal or the
    // canceller's call.
    static void abortLater(const QPointer<QNetworkReply>& reply)
    {
        QMetaObject::invokeMethod(
            reply.data(),
            [reply] {
            if (reply && !reply->isFinished())
                reply->abort();
            },
            Qt::QueuedConnection);
    }
};

namespace {

constexpr qint64 readBufferSize = 4 * 1024 * 1024;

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
    // Qt refuses a body that unpacks more than forty times its packed size
    // past this size, 10 MiB unless told: a highly compressible message of
    // ordinary size must arrive. Our own bound on the unpacked size holds
    // the memory; Qt's check past it still stops a bomb inside its unpacking.
    networkRequest.setDecompressedSafetyCheckThreshold(HttpRequest::maxBodySize);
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
    // Qt's own buffer of what arrived and is not read yet: without a bound it
    // takes in all that the network gives while the main thread is busy.
    m_reply->setReadBufferSize(readBufferSize);

    auto* watchdog = new QTimer(m_reply);
    watchdog->setSingleShot(true);
    watchdog->setInterval(request.timeout);
    QObject::connect(watchdog, &QTimer::timeout, m_reply, [reply = m_reply, outcome = m_outcome] {
        if (reply->isFinished())
            return;
        outcome->timedOut = true;
        reply->abort();
    });
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, [reply = m_reply, outcome = m_outcome] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > HttpRequest::maxBodySize && !outcome->tooLarge)
            outcome->refuse(*reply);
    });
    QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply,
                     [reply = m_reply, outcome = m_outcome] { outcome->take(*reply); });
    QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [reply = m_reply, outcome = m_outcome] {
        outcome->take(*reply);
        outcome->pending.reset();
    });
    const auto restart = [watchdog] { watchdog->start(); };
    QObject::connect(m_reply, &QNetworkReply::downloadProgress, watchdog, restart);
    QObject::connect(m_reply, &QNetworkReply::uploadProgress, watchdog, restart);
    watchdog->start();

    const QPointer<QNetworkReply> guard(m_reply);
    const auto abort = [guard] {
        if (guard && !guard->isFinished())
            Outcome::abortLater(guard);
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
    const bool cancelled = !m_outcome->tooLarge && m_reply->error() == QNetworkReply::OperationCanceledError;
    if (!bodyRequired && answered && !cancelled)
        return;
    if (m_outcome->tooLarge)
        throw NetworkError(NetworkError::Code::dataLengthExceedsMaximum,
                           u"the body is larger than %1 bytes"_s.arg(HttpRequest::maxBodySize));
    throw NetworkError(NetworkError::codeFor(m_reply->error()), m_reply->errorString());
}

bool NetworkTransfer::cameWhole() const
{
    return !m_outcome->tooLarge && replyCameWhole(*m_reply);
}

QByteArray NetworkTransfer::takeBody()
{
    QByteArray body = std::exchange(m_outcome->body, {});
    // Read into by pieces, it may hold far more room than bytes.
    body.squeeze();
    return body;
}

} // namespace qm
