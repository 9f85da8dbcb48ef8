#pragma once

#include "FakeHttpServer.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace qm::test {

// The Gemini REST API (v1beta, model "gemini-2.5-flash") on 127.0.0.1:
// ":generateContent" and ":countTokens". Answers are scripted per request,
// one-time answers first, in order, then the standing one. Without a script,
// generation answers "Other" and the key check accepts any key.
class FakeGeminiServer
{
public:
    static constexpr auto generatePath = u"/v1beta/models/gemini-2.5-flash:generateContent";
    static constexpr auto countTokensPath = u"/v1beta/models/gemini-2.5-flash:countTokens";

    struct Usage
    {
        qint64 promptTokenCount = 0;
        qint64 candidatesTokenCount = 0;
        std::optional<qint64> totalTokenCount;
    };

    FakeGeminiServer();

    // The host the client is pointed at (it appends "/v1beta").
    [[nodiscard]] QUrl endpoint() const { return m_http.baseUrl(); }
    [[nodiscard]] FakeHttpServer& http() { return m_http; }

    // One generation answer carrying `text` (and a usage block when given).
    void enqueueReply(const QString& text, const std::optional<Usage>& usage = std::nullopt);
    // One generation answer with this status and body (an error, a 429, a
    // malformed 200).
    void enqueueGenerate(FakeResponse response);
    void setReply(const QString& text);

    void setCountTokens(FakeResponse response);

    [[nodiscard]] QList<RecordedRequest> generateRequests() const;
    [[nodiscard]] QList<RecordedRequest> countTokensRequests() const;

    [[nodiscard]] static QByteArray replyBody(const QString& text, const std::optional<Usage>& usage = std::nullopt);
    // {"error": {"code": status, "message": message, "status": ...}}
    [[nodiscard]] static FakeResponse errorResponse(int status, const QString& message);
    // What the service answers a key it does not know: 400 INVALID_ARGUMENT,
    // the reason "API_KEY_INVALID" in the error's details.
    [[nodiscard]] static FakeResponse invalidKeyResponse();

private:
    FakeHttpServer m_http;
};

} // namespace qm::test
