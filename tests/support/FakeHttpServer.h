#pragma once

#include "platform/HttpRequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qm::test {

// The body size of a large message in the fake services: one letter, so
// highly compressible, and past the size beyond which Qt checks how far a
// reply was compressed unless told otherwise (10 MiB). Such a message is
// downloaded like any other.
constexpr qsizetype compressibleBodySize = 16 * 1024 * 1024;

// The body size of an oversized message in the fake services: past the most
// the client takes of one reply, so it can never be downloaded.
constexpr qsizetype oversizedBodySize = HttpRequest::maxBodySize + 1024 * 1024;
// Stands in an answer's body for `oversizedBodySize` bytes of the letter
// "a": the server sends them plain, announcing the whole length, without
// ever holding them, and stops once the client hangs up.
constexpr QByteArrayView oversizedBodyMarker = "@@oversized-body@@";

// `size` bytes of `letter` in the zlib format HTTP calls "deflate", made a
// piece at a time: a body that unpacks to far more than it weighs.
[[nodiscard]] QByteArray deflatedRun(qint64 size, char letter = 'a');
// `body` packed as the HTTP content coding `encoding` names: "gzip", or
// "deflate" (the zlib format).
[[nodiscard]] QByteArray packed(const QByteArray& body, QByteArrayView encoding);

// What the fake server answers to one request.
struct FakeResponse
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Waited before the answer starts; a long delay makes a stalled server.
    std::chrono::milliseconds delay{0};
    // When not empty, the body is streamed chunk by chunk (chunked transfer
    // encoding), waiting `chunkDelay` before each one.
    QList<QByteArray> chunks;
    std::chrono::milliseconds chunkDelay{0};
    // Waited before the last chunk instead, when given: a stream that stalls
    // before its end.
    std::optional<std::chrono::milliseconds> lastChunkDelay;
    // Without chunks, whether the answer announces its body's length; when
    // it does not, the body ends where the server closes the connection.
    bool announcesLength = true;
    // When given, the body as sent breaks off after this many bytes and the
    // server closes the connection: a length announced is still the whole
    // body's; chunks stop inside the chunk that holds that byte, or after
    // the chunk that ends with it, and never come to the empty one that
    // ends them.
    std::optional<qsizetype> cutAfter;

    [[nodiscard]] static FakeResponse json(const QByteArray& body, int status = 200);
    [[nodiscard]] static FakeResponse text(const QByteArray& body, int status = 200);
};

// `object` as compact JSON text, as the fakes answer.
[[nodiscard]] QByteArray compactJson(const QJsonObject& object);

// One request as the fake server received it.
struct RecordedRequest
{
    QByteArray method;
    // The request target exactly as sent: path and query still percent-encoded.
    QByteArray target;
    // The decoded path.
    QString path;
    QByteArray rawQuery;
    QUrlQuery query;
    // Header names in lower case.
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;

    [[nodiscard]] QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // A query parameter decoded from the raw query ("+" stays "+"); empty
    // when absent.
    [[nodiscard]] QString parameter(const QString& name) const;

    // A request as the server would record it from this method, raw target
    // (path percent-decoded into `path`), headers and body; for fakes that
    // carry requests inside another one.
    [[nodiscard]] static RecordedRequest make(const QByteArray& method, const QByteArray& target,
                                              QMap<QByteArray, QByteArray> headers = {}, QByteArray body = {});
};

// A scriptable HTTP server on 127.0.0.1 and a free port, answering from its
// own threads. Routes match the method and the decoded path; queued answers
// for a route are used first, in order, then its standing answer. Anything
// unrouted gets 404. Every request is recorded.
class FakeHttpServer
{
public:
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;
    // Answers a request before any route, or declines with none.
    using Interceptor = std::function<std::optional<FakeResponse>(const RecordedRequest&)>;

    FakeHttpServer();
    ~FakeHttpServer();

    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    [[nodiscard]] int port() const;
    // "http://127.0.0.1:<port>"
    [[nodiscard]] QUrl baseUrl() const;

    // Standing answer for exactly this method and path.
    void route(const QByteArray& method, const QString& path, FakeResponse response);
    void route(const QByteArray& method, const QString& path, Handler handler);
    // Standing answer for paths matching `pattern` (anchored regular expression).
    void routeMatching(const QByteArray& method, const QString& pattern, Handler handler);
    // One-time answers, used before the standing one, first in first out.
    void enqueue(const QByteArray& method, const QString& path, FakeResponse response);
    // Consulted first for every request (recorded all the same); a fake
    // service uses it for behaviour that cuts across its routes, such as
    // refusing a wrong token.
    void setInterceptor(Interceptor interceptor);
    // Answers `request` as if it had arrived (interceptor, then routes)
    // without recording it: a fake batch endpoint answers the requests it
    // carries with it. Call it from a handler, never with a lock held.
    [[nodiscard]] FakeResponse dispatch(const RecordedRequest& request) const;

    // Requests for this method and path are recorded but not answered until
    // `release` (or the server stops), so a test can act while the client
    // waits. Answers already on their way are not affected.
    void hold(const QByteArray& method, const QString& path);
    void release(const QByteArray& method, const QString& path);
    // Lets one held request of this method and path be answered (the one
    // waiting, or the next to come) while the hold stays for the others.
    void releaseOne(const QByteArray& method, const QString& path);

    [[nodiscard]] QList<RecordedRequest> requests() const;
    [[nodiscard]] QList<RecordedRequest> requests(const QByteArray& method, const QString& path) const;
    void clearRequests();
    // The requests recorded so far, which are then dropped, in one step: none
    // that arrives meanwhile is lost.
    [[nodiscard]] QList<RecordedRequest> takeRequests();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace qm::test
