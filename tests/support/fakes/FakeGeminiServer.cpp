#include "fakes/FakeGeminiServer.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qm::test {

using namespace Qt::StringLiterals;

FakeGeminiServer::FakeGeminiServer()
{
    setReply(u"Other"_s);
    setCountTokens(FakeResponse::json(R"({"totalTokens":1})"));
}

QByteArray FakeGeminiServer::replyBody(const QString& text, const std::optional<Usage>& usage)
{
    const QJsonObject content{{u"parts"_s, QJsonArray{QJsonObject{{u"text"_s, text}}}}, {u"role"_s, u"model"_s}};
    QJsonObject body{
        {u"candidates"_s, QJsonArray{QJsonObject{{u"content"_s, content}, {u"finishReason"_s, u"STOP"_s}}}},
        {u"modelVersion"_s, u"gemini-2.5-flash"_s}};
    if (usage) {
        QJsonObject metadata{{u"promptTokenCount"_s, usage->promptTokenCount},
                             {u"candidatesTokenCount"_s, usage->candidatesTokenCount}};
        if (usage->totalTokenCount)
            metadata.insert(u"totalTokenCount"_s, *usage->totalTokenCount);
        body.insert(u"usageMetadata"_s, metadata);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

FakeResponse FakeGeminiServer::errorResponse(int status, const QString& message)
{
    const QJsonObject error{{u"code"_s, status}, {u"message"_s, message}, {u"status"_s, u"ERROR"_s}};
    return FakeResponse::json(QJsonDocument(QJsonObject{{u"error"_s, error}}).toJson(QJsonDocument::Compact), status);
}

FakeResponse FakeGeminiServer::invalidKeyResponse()
{
    const QJsonObject info{{u"@type"_s, u"type.googleapis.com/google.rpc.ErrorInfo"_s},
                           {u"reason"_s, u"API_KEY_INVALID"_s},
                           {u"domain"_s, u"googleapis.com"_s},
                           {u"metadata"_s, QJsonObject{{u"service"_s, u"generativelanguage.googleapis.com"_s}}}};
    const QJsonObject error{{u"code"_s, 400},
                            {u"message"_s, u"API key not valid. Please pass a valid API key."_s},
                            {u"status"_s, u"INVALID_ARGUMENT"_s},
                            {u"details"_s, QJsonArray{info}}};
    return FakeResponse::json(QJsonDocument(QJsonObject{{u"error"_s, error}}).toJson(QJsonDocument::Compact), 400);
}

void FakeGeminiServer::enqueueReply(const QString& text, const std::optional<Usage>& usage)
{
    enqueueGenerate(FakeResponse::json(replyBody(text, usage)));
}

void FakeGeminiServer::enqueueGenerate(FakeResponse response)
{
    m_http.enqueue("POST", QString::fromUtf16(generatePath), std::move(response));
}

void FakeGeminiServer::setReply(const QString& text)
{
    m_http.route("POST", QString::fromUtf16(generatePath), FakeResponse::json(replyBody(text)));
}

void FakeGeminiServer::setCountTokens(FakeResponse response)
{
    m_http.route("POST", QString::fromUtf16(countTokensPath), std::move(response));
}

QList<RecordedRequest> FakeGeminiServer::generateRequests() const
{
    return m_http.requests("POST", QString::fromUtf16(generatePath));
}

QList<RecordedRequest> FakeGeminiServer::countTokensRequests() const
{
    return m_http.requests("POST", QString::fromUtf16(countTokensPath));
}

} // namespace qm::test
