#include "platform/NetworkTransfer.h"

#include "platform/BodyUnpacker.h"
#include "platform/NetworkError.h"
#include "platform/PendingWork.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace qm {

using namespace Qt::StringLiterals;

struct NetworkTransfer::Outcome
{
    bool timedOut = false;
    // Why a body that arrived is no whole answer: larger than
    // `HttpRequest::maxBodySize` (dropped, and the transfer ended), packed in
    // a coding that cannot be unpacked or damaged, or packed in a stream
    // that stops short.
    std::optional<NetworkError> refusal;
    // The body as read so far, unpacked, and not yet taken.
    QByteArray body;
    // Read from the reply's first bytes: whether its coding is known, and
    // the unpacker of a packed body.
    bool codingKnown = false;
    std::unique_ptr<BodyUnpacker> unpacker;
    // The bytes of the body as sent (packed, when it is) read so far.
    qint64 received = 0;
    // False for a request whose answer carries no body whatever its length
    // says (HEAD).
    bool bodyExpected = true;
    // Counted until the reply finishes.
    std::optional<PendingWait> pending{std::in_place};

    // Reads what has arrived, a piece at a time, unpacking it into the body
    // as it comes, so that the memory held never passes the bound by more
    // than a piece, whatever the body unpacks to.
    void take(QNetworkReply& reply)
    {
        while (!refusal && reply.bytesAvailable() > 0) {
            if (!codingKnown && !learnCoding(reply))
                return;
            const bool read = unpacker ? takePacked(reply) : takePlain(reply);
            if (!read)
                return;
        }
    }

    // After the last piece of a reply that, as far as Qt can tell, came
    // whole (`whole`). Qt 6.4 ends a reply whose connection closed early as
    // lost or as whole, depending on which of the close's two signals it
    // handles first: the length announced is counted here, and a packed
    // body must end its stream. Nothing Qt tells shows whether a plain
    // chunked body came to its last chunk.
    void finish(QNetworkReply& reply, bool whole)
    {
        take(reply);
        pending.reset();
        if (!whole || refusal)
            return;
        // A 204 or a 304 answer carries no body either, whatever its length says.
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool hasBody = bodyExpected && status != 204 && status != 304;
        const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
        const bool shortOfLength = hasBody && length.isValid() && received < length.toLongLong();
        if (shortOfLength || (unpacker && !unpacker->ended()))
            refusal = NetworkError(NetworkError::Code::networkConnectionLost,
                                   u"the connection closed %1 bytes into the body, before its end"_s.arg(received));
    }

    bool learnCoding(QNetworkReply& reply)
    {
        codingKnown = true;
        const QByteArray name = reply.rawHeader("Content-Encoding");
        const std::optional<BodyUnpacker::Coding> coding = BodyUnpacker::codingOf(name);
        if (!coding) {
            refuse(reply, NetworkError(NetworkError::Code::cannotDecodeContentData,
                                       u"the body is packed in \"%1\", which cannot be unpacked"_s.arg(
                                           QString::fromLatin1(name))));
            return false;
        }
        if (*coding != BodyUnpacker::Coding::identity)
            unpacker = std::make_unique<BodyUnpacker>(*coding);
        return true;
    }

    // What has arrived, within bounds.
    static qint64 pieceSize(const QNetworkReply& reply)
    {
        constexpr qint64 largestPiece = 1024 * 1024;
        constexpr qint64 smallestPiece = 16 * 1024;
        return std::clamp(reply.bytesAvailable(), smallestPiece, largestPiece);
    }

    bool takePlain(QNetworkReply& reply)
    {
        const qsizetype at = body.size();
        const qint64 wanted = std::min(pieceSize(reply), HttpRequest::maxBodySize + 1 - qint64(at));
        body.resize(at + wanted);
        const qint64 read = reply.read(body.data() + at, wanted);
        body.resize(at + std::max<qint64>(read, 0));
        received += std::max<qint64>(read, 0);
        if (body.size() > HttpRequest::maxBodySize)
            refuseAsTooLarge(reply);
        return read > 0;
    }

    bool takePacked(QNetworkReply& reply)
    {
        const QByteArray piece = reply.read(pieceSize(reply));
        if (piece.isEmpty())
            return false;
        received += piece.size();
        switch (unpacker->unpack(piece, body, HttpRequest::maxBodySize)) {
        case BodyUnpacker::Outcome::unpacked:
            return true;
        case BodyUnpacker::Outcome::tooLarge:
            refuseAsTooLarge(reply);
            return false;
        case BodyUnpacker::Outcome::damaged:
            refuse(reply, NetworkError(NetworkError::Code::cannotDecodeContentData, u"the packed body is damaged"_s));
            return false;
        }
        return false;
    }

    void refuseAsTooLarge(QNetworkReply& reply)
    {
        refuse(reply, NetworkError(NetworkError::Code::dataLengthExceedsMaximum,
                                   u"the body is larger than %1 bytes"_s.arg(HttpRequest::maxBodySize)));
    }

    void refuse(QNetworkReply& reply, NetworkError why)
    {
        refusal = std::move(why);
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

// Whether the reply came whole as far as Qt can tell: with no error, or with
// only the error of its own 4xx or 5xx status. Any other error (a lost
// connection, a broken reply) means the body is missing or cut short,
// whatever the status line said.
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
    // Asked for here rather than left to Qt, so that the body comes as sent
    // and is unpacked as it is read (BodyUnpacker): Qt unpacks only what it
    // asked for itself, and then takes a packed body that stops short for a
    // whole one, since it drops the length the server announced and never
    // checks that the packed stream ended.
    if (!networkRequest.hasRawHeader("Accept-Encoding"))
        networkRequest.setRawHeader("Accept-Encoding", "gzip, deflate");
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
    m_outcome->bodyExpected = request.method.compare("HEAD", Qt::CaseInsensitive) != 0;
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
        if (length.isValid() && length.toLongLong() > HttpRequest::maxBodySize && !outcome->refusal)
            outcome->refuseAsTooLarge(*reply);
    });
    QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply,
                     [reply = m_reply, outcome = m_outcome] { outcome->take(*reply); });
    QObject::connect(m_reply, &QNetworkReply::finished, m_reply,
                     [reply = m_reply, outcome = m_outcome] { outcome->finish(*reply, replyCameWhole(*reply)); });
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
    const bool cancelled = !m_outcome->refusal && m_reply->error() == QNetworkReply::OperationCanceledError;
    if (!bodyRequired && answered && !cancelled)
        return;
    if (m_outcome->refusal)
        throw *m_outcome->refusal;
    throw NetworkError(NetworkError::codeFor(m_reply->error()), m_reply->errorString());
}

bool NetworkTransfer::cameWhole() const
{
    return !m_outcome->refusal && replyCameWhole(*m_reply);
}

QByteArray NetworkTransfer::takeBody()
{
    QByteArray body = std::exchange(m_outcome->body, {});
    // Read into by pieces, it may hold far more room than bytes.
    body.squeeze();
    return body;
}

} // namespace qm
