#include "platform/HttpLineStream.h"

#include "platform/HttpClient.h"
#include "platform/NetworkError.h"
#include "platform/NetworkTransfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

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
            QMetaObject::invokeMethod(
                this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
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

bool isRedirect(const QNetworkReply& reply, int status)
{
    return status >= 300 && status < 400 && reply.attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

} // namespace

struct HttpLineStream::State
{
    TransferNews news;
    std::unique_ptr<NetworkTransfer> transfer;
    QByteArray buffer;
    int status = 0;
    QList<HttpResponse::Header> headers;

    ~State()
    {
        if (transfer)
            QObject::disconnect(transfer->reply(), nullptr, &news, nullptr);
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

QCoro::Task<std::unique_ptr<HttpLineStream>> HttpLineStream::open(HttpClient& client, HttpRequest request,
                                                                  CancelToken cancel)
{
    auto state = std::make_unique<State>();
    state->transfer = std::make_unique<NetworkTransfer>(client.networkAccessManager(), request, cancel);
    QNetworkReply* const reply = state->transfer->reply();
    TransferNews* const news = &state->news;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, news, &TransferNews::arrived);
    QObject::connect(reply, &QNetworkReply::readyRead, news, &TransferNews::arrived);
    QObject::connect(reply, &QNetworkReply::finished, news, &TransferNews::arrived);

    while (true) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (reply->isFinished()) {
            state->transfer->throwIfFailed();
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
        state.buffer += state.transfer->takeBody();
        if (auto line = state.takeLine())
            co_return line;
        if (state.transfer->reply()->isFinished()) {
            state.transfer->throwIfFailed();
            if (state.buffer.isEmpty())
                co_return std::nullopt;
            co_return std::exchange(state.buffer, {});
        }
        co_await state.news.next();
    }
}

} // namespace qm
