#pragma once

#include "FakeHttpServer.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace qm::test {

// A local Ollama server on 127.0.0.1 speaking "/api/tags", "/api/pull" and
// "/api/generate". Answers are scripted per request: one-time answers are used
// first, in order, then the standing one. Without a script, tags lists no
// model, generate answers a search prompt with `searchReply` and anything else
// with "Other", and pull streams straight to "success".
class FakeOllamaServer
{
public:
    FakeOllamaServer();

    // "http://127.0.0.1:<port>", as the client's base address text.
    [[nodiscard]] QString baseURL() const;
    [[nodiscard]] FakeHttpServer& http() { return m_http; }

    // Standing model list: {"models": [{"name": ..., "size": ...}, ...]}.
    void setModels(const QList<std::pair<QString, qint64>>& models);
    void enqueueTags(FakeResponse response);

    // One "/api/generate" answer {"response": text}.
    void enqueueGenerate(const QString& text, std::chrono::milliseconds delay = {});
    void enqueueGenerate(FakeResponse response);
    void setGenerateReply(const QString& text);
    // Generation requests wait for `releaseGenerate()` before their answer.
    void holdGenerate();
    void releaseGenerate();

    // One "/api/pull" answer streaming `lines` as JSON lines, one chunk each;
    // with `stallBeforeLast`, the last line waits that long (or until the
    // server stops).
    void enqueuePull(const QList<QByteArray>& lines, int status = 200, std::chrono::milliseconds lineDelay = {},
                     std::optional<std::chrono::milliseconds> stallBeforeLast = std::nullopt);

    // The JSON bodies of the generation requests received, in order.
    [[nodiscard]] QList<QJsonObject> generateRequests() const;
    [[nodiscard]] QList<RecordedRequest> requests(const QByteArray& method, const QString& path) const;

    [[nodiscard]] static QByteArray generateBody(const QString& text);
    // The answer to a search prompt (none for another prompt): a score of 9
    // for each listed message whose subject holds a word of three letters or
    // more of the current query, in any letter case, else "NO_MATCHES".
    [[nodiscard]] static std::optional<QString> searchReply(const QString& prompt);
    // The answer to an unsubscribe-link prompt (none for another prompt): the
    // first http(s) URL of the message text that speaks of unsubscribing, in
    // any letter case, else "NO_LINK_FOUND", as a careful model answers.
    [[nodiscard]] static std::optional<QString> unsubscribeLinkReply(const QString& prompt);
    // The prompt of a generation request's body.
    [[nodiscard]] static QString promptOf(const QByteArray& body);

private:
    FakeHttpServer m_http;
};

} // namespace qm::test
