#include "FakeHttpServer.h"

#include <httplib.h>
#include <zlib.h>

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace qm::test {

QByteArray deflatedRun(qint64 size, char letter)
{
    const QByteArray piece(1024 * 1024, letter);
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    QByteArray packed;
    QByteArray out(64 * 1024, Qt::Uninitialized);
    for (qint64 left = size;;) {
        const qint64 now = std::min<qint64>(left, piece.size());
        left -= now;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData()));
        stream.avail_in = uInt(now);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            packed.append(out.constData(), out.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
        if (left == 0)
            break;
    }
    deflateEnd(&stream);
    return packed;
}

QByteArray packed(const QByteArray& body, QByteArrayView encoding)
{
    // zlib's window bits: 16 more ask for the gzip wrapper.
    const int windowBits = encoding == "gzip" ? MAX_WBITS + 16 : MAX_WBITS;
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray result(qsizetype(deflateBound(&stream, uLong(body.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    stream.avail_in = uInt(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(result.data());
    stream.avail_out = uInt(result.size());
    deflate(&stream, Z_FINISH);
    result.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result;
}

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString RecordedRequest::parameter(const QString& name) const
{
    for (const QByteArray& item : rawQuery.split('&')) {
        const qsizetype equals = item.indexOf('=');
        const QByteArray key = equals < 0 ? item : item.left(equals);
        if (QUrl::fromPercentEncoding(key) == name)
            return equals < 0 ? QString() : QUrl::fromPercentEncoding(item.mid(equals + 1));
    }
    return {};
}

FakeResponse FakeResponse::json(const QByteArray& body, int status)
{
    return {.status = status, .body = body};
}

FakeResponse FakeResponse::text(const QByteArray& body, int status)
{
    return {.status = status, .body = body, .contentType = "text/plain"};
}

RecordedRequest RecordedRequest::make(const QByteArray& method, const QByteArray& target,
                                      QMap<QByteArray, QByteArray> headers, QByteArray body)
{
    RecordedRequest request;
    request.method = method;
    request.target = target;
    const qsizetype question = target.indexOf('?');
    request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
    if (question >= 0)
        request.rawQuery = target.mid(question + 1);
    request.query = QUrlQuery(QString::fromLatin1(request.rawQuery));
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.headers.insert(it.key().toLower(), it.value());
    request.body = std::move(body);
    return request;
}

namespace {

struct Route
{
    QByteArray method;
    QString path;
    std::optional<QRegularExpression> pattern;
    FakeHttpServer::Handler handler;
    std::deque<FakeResponse> queued;

    [[nodiscard]] bool matches(const RecordedRequest& request) const
    {
        if (method != request.method)
            return false;
        return pattern ? pattern->match(request.path).hasMatch() : path == request.path;
    }
};

// JSON answers over 1 MiB go deflated, as a real service compresses them,
// and as the library's own compression would at its slowest (brotli at full
// quality takes seconds for a few megabytes). The library compresses a body
// again only when its type is exactly a compressible one, so this one names
// its charset. A message of a few highly compressible megabytes thus arrives
// as it does from the real services: a thousand times smaller than it
// unpacks.
constexpr qsizetype deflatedFrom = 1024 * 1024;

bool acceptsDeflate(const httplib::Request& request)
{
    return QByteArray::fromStdString(request.get_header_value("Accept-Encoding")).contains("deflate");
}

RecordedRequest record(const httplib::Request& request)
{
    RecordedRequest recorded;
    recorded.method = QByteArray::fromStdString(request.method);
    recorded.target = QByteArray::fromStdString(request.target);
    recorded.path = QString::fromStdString(request.path);
    const qsizetype question = recorded.target.indexOf('?');
    if (question >= 0)
        recorded.rawQuery = recorded.target.mid(question + 1);
    recorded.query = QUrlQuery(QString::fromLatin1(recorded.rawQuery));
    for (const auto& [name, value] : request.headers)
        recorded.headers.insert(QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value));
    recorded.body = QByteArray::fromStdString(request.body);
    return recorded;
}

} // namespace

struct FakeHttpServer::State
{
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable stopping;
    bool stopped = false;
    std::vector<Route> routes;
    // The last body deflated and its deflated form: a page asked for again
    // is not compressed again.
    std::pair<QByteArray, QByteArray> deflated;
    FakeHttpServer::Interceptor interceptor;
    QList<RecordedRequest> requests;
    QList<std::pair<QByteArray, QString>> held;
    // Held requests that may go on, by route, while the hold stays.
    QHash<std::pair<QByteArray, QString>, int> letThrough;

    // Waits `duration`, or less when the server is being shut down.
    void wait(std::chrono::milliseconds duration)
    {
        std::unique_lock lock(mutex);
        stopping.wait_for(lock, duration, [this] { return stopped; });
    }

    FakeResponse answer(const RecordedRequest& request)
    {
        {
            std::lock_guard lock(mutex);
            requests.append(request);
        }
        waitWhileHeld(request);
        return respond(request);
    }

    void waitWhileHeld(const RecordedRequest& request)
    {
        const std::pair<QByteArray, QString> route{request.method, request.path};
        std::unique_lock lock(mutex);
        stopping.wait(lock, [this, &route] { return stopped || !held.contains(route) || letThrough.value(route) > 0; });
        if (held.contains(route) && letThrough.value(route) > 0)
            --letThrough[route];
    }

    FakeResponse respond(const RecordedRequest& request)
    {
        Handler handler;
        Interceptor intercept;
        {
            std::lock_guard lock(mutex);
            intercept = interceptor;
        }
        if (intercept) {
            if (auto answer = intercept(request))
                return std::move(*answer);
        }
        {
            std::lock_guard lock(mutex);
            // Later routes override earlier ones.
            for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
                if (!it->matches(request))
                    continue;
                if (!it->queued.empty()) {
                    FakeResponse response = std::move(it->queued.front());
                    it->queued.pop_front();
                    return response;
                }
                if (it->handler) {
                    handler = it->handler;
                    break;
                }
            }
        }
        if (handler)
            return handler(request);
        return FakeResponse::text("no route for " + request.method + ' ' + request.target, 404);
    }

    // `body` in the zlib format HTTP calls "deflate".
    QByteArray deflate(const QByteArray& body)
    {
        std::lock_guard lock(mutex);
        if (deflated.first != body)
            deflated = {body, qCompress(body, 1).mid(4)};
        return deflated.second;
    }

    // The body with `oversizedBodyMarker` standing for its filler, a piece
    // at a time.
    static void sendOversized(const FakeResponse& answer, httplib::Response& response)
    {
        const qsizetype at = answer.body.indexOf(oversizedBodyMarker);
        const auto prefix = std::make_shared<const QByteArray>(answer.body.left(at));
        const auto suffix = std::make_shared<const QByteArray>(answer.body.mid(at + oversizedBodyMarker.size()));
        const auto filler = std::make_shared<const QByteArray>(64 * 1024, 'a');
        const size_t fillerEnd = size_t(prefix->size() + oversizedBodySize);
        response.set_content_provider(
            fillerEnd + size_t(suffix->size()), answer.contentType.toStdString(),
            [prefix, suffix, filler, fillerEnd](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset < size_t(prefix->size()))
                return sink.write(prefix->constData() + offset, size_t(prefix->size()) - offset);
            if (offset < fillerEnd)
                return sink.write(filler->constData(), std::min(size_t(filler->size()), fillerEnd - offset));
            return sink.write(suffix->constData() + (offset - fillerEnd),
                              size_t(suffix->size()) - (offset - fillerEnd));
            });
    }

    // The chunks of `answer` framed as chunked transfer coding frames them,
    // the last, empty one included.
    static QByteArray framedChunks(const FakeResponse& answer)
    {
        QByteArray framed;
        for (const QByteArray& chunk : answer.chunks)
            framed += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        return framed + "0\r\n\r\n";
    }

    // Where the framed chunks break off for a cut after `cut` bytes of
    // their content: inside the chunk that holds the byte, or right after
    // the chunk that ends with it.
    static qsizetype framedCut(const FakeResponse& answer, qsizetype cut)
    {
        qsizetype content = 0;
        qsizetype framed = 0;
        for (const QByteArray& chunk : answer.chunks) {
            const qsizetype header = QByteArray::number(chunk.size(), 16).size() + 2;
            if (content + chunk.size() >= cut)
                return framed + header + (cut - content) + (content + chunk.size() == cut ? 2 : 0);
            content += chunk.size();
            framed += header + chunk.size() + 2;
        }
        return framed;
    }

    // The body, or the chunks framed by hand, up to the cut if any; then the
    // connection closes. A length announced is the whole body's.
    static void sendCut(const FakeResponse& answer, httplib::Response& response)
    {
        const bool chunked = !answer.chunks.isEmpty();
        const QByteArray whole = chunked ? framedChunks(answer) : answer.body;
        const qsizetype cut = !answer.cutAfter ? whole.size()
                              : chunked        ? framedCut(answer, *answer.cutAfter)
                                               : *answer.cutAfter;
        const auto sent = std::make_shared<const QByteArray>(whole.left(cut));
        const std::string type = answer.contentType.toStdString();
        if (chunked)
            response.set_header("Transfer-Encoding", "chunked");
        if (chunked || !answer.announcesLength) {
            response.set_content_provider(type, [sent](size_t offset, httplib::DataSink& sink) {
                if (offset < size_t(sent->size())
                    && !sink.write(sent->constData() + offset, size_t(sent->size()) - offset))
                    return false;
                sink.done();
                return true;
            });
            return;
        }
        // Refusing to go on makes the library drop the connection.
        response.set_content_provider(size_t(whole.size()), type,
                                      [sent](size_t offset, size_t, httplib::DataSink& sink) {
            return offset < size_t(sent->size())
                   && sink.write(sent->constData() + offset, size_t(sent->size()) - offset);
        });
    }

    void serve(const httplib::Request& request, httplib::Response& response)
    {
        const FakeResponse answer = this->answer(record(request));
        if (answer.delay.count() > 0)
            wait(answer.delay);
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            response.set_header(name.toStdString(), value.toStdString());
        if (answer.cutAfter || (answer.chunks.isEmpty() && !answer.announcesLength)) {
            sendCut(answer, response);
            return;
        }
        if (answer.chunks.isEmpty() && answer.body.contains(oversizedBodyMarker)) {
            sendOversized(answer, response);
            return;
        }
        if (answer.chunks.isEmpty() && answer.contentType == "application/json" && answer.body.size() > deflatedFrom
            && acceptsDeflate(request)) {
            response.set_header("Content-Encoding", "deflate");
            response.set_content(deflate(answer.body).toStdString(), "application/json; charset=utf-8");
            return;
        }
        if (answer.chunks.isEmpty()) {
            response.set_content(answer.body.toStdString(), answer.contentType.toStdString());
            return;
        }
        auto chunks = std::make_shared<QList<QByteArray>>(answer.chunks);
        const auto chunkDelay = answer.chunkDelay;
        const auto lastChunkDelay = answer.lastChunkDelay;
        response.set_chunked_content_provider(
            answer.contentType.toStdString(),
            [this, chunks, chunkDelay, lastChunkDelay](size_t, httplib::DataSink& sink) {
            for (qsizetype i = 0; i < chunks->size(); ++i) {
                const QByteArray& chunk = chunks->at(i);
                const bool last = i + 1 == chunks->size();
                const auto delay = last && lastChunkDelay ? *lastChunkDelay : chunkDelay;
                if (delay.count() > 0)
                    wait(delay);
                if (!sink.write(chunk.constData(), size_t(chunk.size())))
                    return false;
            }
            sink.done();
            return true;
            });
    }
};

FakeHttpServer::FakeHttpServer()
    : m_state(std::make_shared<State>())
{
    State* state = m_state.get();
    const auto handler = [state](const httplib::Request& request, httplib::Response& response) {
        state->serve(request, response);
    };
    state->server.Get(".*", handler);
    state->server.Post(".*", handler);
    state->server.Put(".*", handler);
    state->server.Patch(".*", handler);
    state->server.Delete(".*", handler);
    state->server.Options(".*", handler);
    // One request per connection, so stopping never waits for an idle keep-alive.
    state->server.set_keep_alive_max_count(1);
    state->port = state->server.bind_to_any_port("127.0.0.1");
    if (state->port <= 0)
        qFatal("The fake HTTP server could not bind a port on 127.0.0.1");
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    // Stopping a server whose thread has not begun listening does nothing, and
    // the thread would then wait for a connection forever.
    while (!state->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopped = true;
    }
    m_state->stopping.notify_all();
    m_state->server.stop();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

int FakeHttpServer::port() const
{
    return m_state->port;
}

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_state->port));
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, FakeResponse response)
{
    route(method, path, [response](const RecordedRequest&) { return response; });
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->routes.push_back({method, path, std::nullopt, std::move(handler), {}});
}

void FakeHttpServer::routeMatching(const QByteArray& method, const QString& pattern, Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->routes.push_back(
        {method, {}, QRegularExpression(QRegularExpression::anchoredPattern(pattern)), std::move(handler), {}});
}

void FakeHttpServer::enqueue(const QByteArray& method, const QString& path, FakeResponse response)
{
    std::lock_guard lock(m_state->mutex);
    for (auto it = m_state->routes.rbegin(); it != m_state->routes.rend(); ++it) {
        if (!it->pattern && it->method == method && it->path == path) {
            it->queued.push_back(std::move(response));
            return;
        }
    }
    Route route{method, path, std::nullopt, {}, {}};
    route.queued.push_back(std::move(response));
    m_state->routes.push_back(std::move(route));
}

FakeResponse FakeHttpServer::dispatch(const RecordedRequest& request) const
{
    return m_state->respond(request);
}

void FakeHttpServer::setInterceptor(Interceptor interceptor)
{
    std::lock_guard lock(m_state->mutex);
    m_state->interceptor = std::move(interceptor);
}

void FakeHttpServer::hold(const QByteArray& method, const QString& path)
{
    std::lock_guard lock(m_state->mutex);
    m_state->held.append({method, path});
}

void FakeHttpServer::release(const QByteArray& method, const QString& path)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->held.removeAll(std::pair{method, path});
        m_state->letThrough.remove(std::pair{method, path});
    }
    m_state->stopping.notify_all();
}

void FakeHttpServer::releaseOne(const QByteArray& method, const QString& path)
{
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->letThrough[std::pair{method, path}];
    }
    m_state->stopping.notify_all();
}

QList<RecordedRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

QList<RecordedRequest> FakeHttpServer::requests(const QByteArray& method, const QString& path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : requests()) {
        if (request.method == method && request.path == path)
            matching.append(request);
    }
    return matching;
}

void FakeHttpServer::clearRequests()
{
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
}

QList<RecordedRequest> FakeHttpServer::takeRequests()
{
    std::lock_guard lock(m_state->mutex);
    return std::exchange(m_state->requests, {});
}

} // namespace qm::test
