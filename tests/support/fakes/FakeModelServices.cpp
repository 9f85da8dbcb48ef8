#include "fakes/FakeModelServices.h"

#include "services/llm/OllamaService.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace qm::test {

namespace {

// What the category analysis asks for.
const QString suggestionRequest = u"suggest 5-8 categories"_s;

const QByteArray suggestionReply =
    R"([{"name": "Receipts", "description": "Orders, invoices and payments",)"
    R"( "rationale": "Several messages confirm purchases", "examples": ["Your order"]}])";

QJsonObject bodyOf(const RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The text of a Gemini request's first part.
QString geminiPrompt(const RecordedRequest& request)
{
    const QJsonArray contents = bodyOf(request).value(u"contents"_s).toArray();
    const QJsonArray parts = contents.first().toObject().value(u"parts"_s).toArray();
    return parts.first().toObject().value(u"text"_s).toString();
}

QByteArray pullLine(const QString& status, qint64 completed = -1, qint64 total = -1)
{
    QJsonObject line{{u"status"_s, status}};
    if (total > 0) {
        line.insert(u"digest"_s, u"sha256:f4ce"_s);
        line.insert(u"completed"_s, completed);
        line.insert(u"total"_s, total);
    }
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

} // namespace

FakeModelServices::FakeModelServices(CategoryFor categoryFor)
    : m_categoryFor(std::move(categoryFor))
{
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [name, size] : {std::pair{QString::fromUtf16(OllamaService::defaultModel), 4'920'753'328LL},
                                     std::pair{QString::fromUtf16(secondModel), 4'683'087'332LL}}) {
        m_models.insert(name, size);
        m_listedFrom.insert(name, now);
    }
    routeOllama();
    routeGemini();
}

QString FakeModelServices::answer(const QString& prompt) const
{
    return prompt.contains(suggestionRequest) ? QString::fromUtf8(suggestionReply) : m_categoryFor(prompt);
}

void FakeModelServices::routeOllama()
{
    FakeHttpServer& http = m_ollama.http();
    http.route("GET", u"/api/tags"_s, [this](const RecordedRequest&) { return FakeResponse::json(tags()); });
    http.route("POST", u"/api/pull"_s, [this](const RecordedRequest& request) { return pull(request); });
    http.route("DELETE", u"/api/delete"_s, [this](const RecordedRequest& request) { return remove(request); });
    http.route("POST", u"/api/generate"_s, [this](const RecordedRequest& request) {
        const QJsonObject body = bodyOf(request);
        {
            const std::lock_guard lock(m_mutex);
            m_ollamaGenerations.append(body.value(u"model"_s).toString());
        }
        return FakeResponse::json(FakeOllamaServer::generateBody(answer(body.value(u"prompt"_s).toString())));
    });
}

QByteArray FakeModelServices::tags() const
{
    const std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    QJsonArray models;
    for (auto model = m_models.cbegin(); model != m_models.cend(); ++model) {
        if (m_listedFrom.value(model.key()) <= now)
            models.append(QJsonObject{{u"name"_s, model.key()}, {u"size"_s, model.value()}});
    }
    return QJsonDocument(QJsonObject{{u"models"_s, models}}).toJson(QJsonDocument::Compact);
}

// Four steps of progress, then success; the model is listed from then on.
FakeResponse FakeModelServices::pull(const RecordedRequest& request)
{
    const QString name = bodyOf(request).value(u"name"_s).toString();
    constexpr qint64 total = 2'300'000'000;
    FakeResponse response{.contentType = "application/x-ndjson"};
    response.chunks.append(pullLine(u"pulling manifest"_s) + '\n');
    for (int quarter = 1; quarter <= 4; ++quarter)
        response.chunks.append(pullLine(u"pulling f4ce"_s, total * quarter / 4, total) + '\n');
    response.chunks.append(pullLine(u"success"_s) + '\n');
    response.chunkDelay = pullStep;
    const std::lock_guard lock(m_mutex);
    m_models.insert(name, total);
    m_listedFrom.insert(name, std::chrono::steady_clock::now() + pullStep * response.chunks.size());
    return response;
}

// As the server does: the model named in the body is gone, or 404 when it
// had none of that name.
FakeResponse FakeModelServices::remove(const RecordedRequest& request)
{
    const QJsonObject body = bodyOf(request);
    const QString name = body.value(u"model"_s).toString(body.value(u"name"_s).toString());
    const std::lock_guard lock(m_mutex);
    if (!m_models.remove(name))
        return FakeResponse::json(R"({"error":"model not found"})", 404);
    m_listedFrom.remove(name);
    return FakeResponse{};
}

void FakeModelServices::routeGemini()
{
    FakeHttpServer& http = m_gemini.http();
    const auto keyAnswer = [](const RecordedRequest& request) -> std::optional<FakeResponse> {
        const QString key = request.parameter(u"key"_s);
        if (key == QString::fromUtf16(geminiKey))
            return std::nullopt;
        if (key == QString::fromUtf16(forbiddenGeminiKey))
            return FakeGeminiServer::errorResponse(403, u"Permission denied."_s);
        return FakeGeminiServer::invalidKeyResponse();
    };
    http.route("POST", QString::fromUtf16(FakeGeminiServer::countTokensPath),
               [keyAnswer](const RecordedRequest& request) {
        return keyAnswer(request).value_or(FakeResponse::json(R"({"totalTokens":1})"));
    });
    http.route("POST", QString::fromUtf16(FakeGeminiServer::generatePath),
               [this, keyAnswer](const RecordedRequest& request) {
        if (std::optional<FakeResponse> refusal = keyAnswer(request))
            return *refusal;
        {
            const std::lock_guard lock(m_mutex);
            ++m_geminiGenerations;
        }
        return FakeResponse::json(FakeGeminiServer::replyBody(answer(geminiPrompt(request))));
    });
}

QJsonObject FakeModelServices::generations() const
{
    const std::lock_guard lock(m_mutex);
    return {{u"ollama"_s, QJsonArray::fromStringList(m_ollamaGenerations)}, {u"gemini"_s, m_geminiGenerations}};
}

} // namespace qm::test
