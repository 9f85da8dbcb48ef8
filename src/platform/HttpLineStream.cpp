#include "platform/HttpLineStream.h"

#include "platform/NetworkError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace qm {

namespace {

// Wakes the reading coroutine on any news from the transfer. Several signals
// of the reply often fire in one turn of the event loop; they are folded into
// one resumption, posted to this object, so the coroutine is never resumed
// inside the reply's own signal and never twice for one wait. (A queued
// signal awaiter would receive every one of those signals, the later ones
// after its awaiter is gone.)
class TransferNews : public QObject
{
public:
    void arrived()
    {
        m_pending = true;
        if (const auto waiter = std::exchange(m_waiter, {}))
            QMetaObject::invokeMethod(this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    [[nodiscard]] auto next()
    {
        struct Awaiter
        {
            TransferNews* news;
            bool await_ready() const noexcept { return std::exchange(news->m_pending, false); }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { news->m_waiter = waiter; }
            void await_resume() const noexcept { news->m_pending = false; }
        };
        return Awaiter{this};
    }

private:
    bool m_pending = false;
    std::coroutine_handle<> m_waiter;
};

struct Outcome
{
    bool timedOut = false;
};

QNetworkAccessManager& manager()
{
    static auto* const instance = new QNetworkAccessManager(QCoreApplication::instance());
    return *instance;
}

void checkUrl(const QUrl& url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        throw NetworkError(NetworkError::Code::badURL, url.toString());
    if (url.scheme() != u"http" && url.scheme() != u"https")
        throw NetworkError(NetworkError::Code::unsupportedURL, url.scheme());
}

// Qt's ranges: 1-99 are connection failures, 101-199 proxy failures.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// A stream may sit idle for long stretches while the server works; only a
// transfer silent for the whole time-out counts as stalled.
void armWatchdog(QNetworkReply* reply, std::chrono::milliseconds timeout, const std::shared_ptr<Outcome>& outcome)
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

bool isRedirect(const QNetworkReply& reply, int status)
{
    return status >= 300 && status < 400 && reply.attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

} // namespace

struct HttpLineStream::State
{
    QNetworkReply* reply = nullptr;
    TransferNews news;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    CancelToken::Registration registration;
    QByteArray buffer;
    int status = 0;
    QList<HttpResponse::Header> headers;

    ~State()
    {
        if (!reply)
            return;
        QObject::disconnect(reply, nullptr, &news, nullptr);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }

    // Throws what ended the transfer, when it did not end well.
    void throwIfFailed() const
    {
        if (outcome->timedOut)
            throw NetworkError(NetworkError::Code::timedOut, reply->errorString());
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::OperationCanceledError)
            throw NetworkError(NetworkError::Code::cancelled, reply->errorString());
        if (isTransportFailure(error))
            throw NetworkError(NetworkError::codeFor(error), reply->errorString());
    }

    std::optional<QByteArray> takeLine()
    {
        const qsizetype end = buffer.indexOf('\n');
        if (end < 0)
            return std::nullopt;
        QByteArray line = buffer.left(end);
        buffer.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    }
};

HttpLineStream::HttpLineStream(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

HttpLineStream::~HttpLineStream() = default;

QCoro::Task<std::unique_ptr<HttpLineStream>> HttpLineStream::open(HttpRequest request, CancelToken cancel)
{
    if (cancel.isCancelled())
        throw NetworkError(NetworkError::Code::cancelled);
    checkUrl(request.url);

    auto state = std::make_unique<State>();
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    QNetworkReply* const reply = manager().sendCustomRequest(networkRequest, request.method, request.body);
    state->reply = reply;
    armWatchdog(reply, request.timeout, state->outcome);
    TransferNews* const news = &state->news;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, news, &TransferNews::arrived);
    QObject::connect(reply, &QNetworkReply::readyRead, news, &TransferNews::arrived);
    QObject::connect(reply, &QNetworkReply::finished, news, &TransferNews::arrived);
    const QPointer<QNetworkReply> guard(reply);
    state->registration = cancel.onCancel([guard] {
        if (!guard || guard->isFinished())
            return;
        // From the event loop: aborting here would resume the reader inside
        // the canceller's call.
        QMetaObject::invokeMethod(guard.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    });

    while (true) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (reply->isFinished()) {
            state->throwIfFailed();
            if (!status.isValid())
                throw NetworkError(NetworkError::Code::badServerResponse, reply->errorString());
        }
        if (status.isValid() && (reply->isFinished() || !isRedirect(*reply, status.toInt()))) {
            state->status = status.toInt();
            state->headers = reply->rawHeaderPairs();
            break;
        }
        co_await news->next();
    }
    co_return std::unique_ptr<HttpLineStream>(new HttpLineStream(std::move(state)));
}

int HttpLineStream::status() const
{
    return m_state->status;
}

const QList<HttpResponse::Header>& HttpLineStream::headers() const
{
    return m_state->headers;
}

QCoro::Task<std::optional<QByteArray>> HttpLineStream::nextLine()
{
    State& state = *m_state;
    while (true) {
        if (state.reply->isOpen())
            state.buffer += state.reply->readAll();
        if (auto line = state.takeLine())
            co_return line;
        if (state.reply->isFinished()) {
            state.throwIfFailed();
            if (state.buffer.isEmpty())
                co_return std::nullopt;
            co_return std::exchange(state.buffer, {});
        }
        co_await state.news.next();
    }
}

} // namespace qm

