#include "services/llm/GeminiService.h"

#include "core/AppLogger.h"
#include "platform/HttpClient.h"
#include "platform/NetworkError.h"
#include "services/llm/ActionSummaryPromptBuilder.h"
#include "services/llm/CategorizationPromptBuilder.h"
#include "services/llm/GeminiError.h"
#include "services/llm/LLMResponseParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QByteArray contentsBody(const QString& text, const std::optional<QJsonObject>& generationConfig = std::nullopt)
{
    const QJsonArray parts{QJsonObject{{u"text"_s, text}}};
    QJsonObject body{{u"contents"_s, QJsonArray{QJsonObject{{u"parts"_s, parts}}}}};
    if (generationConfig)
        body.insert(u"generationConfig"_s, *generationConfig);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::optional<QString> serverMessage(const QByteArray& data)
{
    const QJsonValue message = QJsonDocument::fromJson(data).object().value(u"error").toObject().value(u"message");
    if (!message.isString())
        return std::nullopt;
    return message.toString();
}

// A key the service does not know is answered with 400 and the reason
// "API_KEY_INVALID" among the error's details; a known key it refuses, 403.
bool refusesTheKey(int status, const QByteArray& data)
{
    if (status == 403)
        return true;
    if (status != 400)
        return false;
    const QJsonArray details =
        QJsonDocument::fromJson(data).object().value(u"error").toObject().value(u"details").toArray();
    return std::any_of(details.begin(), details.end(), [](const QJsonValue& detail) {
        return detail.toObject().value(u"reason").toString() == u"API_KEY_INVALID";
    });
}

// The first element of an array that must not be empty, as an object.
std::optional<QJsonObject> firstObject(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.isEmpty() || !array.first().isObject())
        return std::nullopt;
    return array.first().toObject();
}

std::optional<QString> replyText(const QJsonObject& root)
{
    const auto candidate = firstObject(root.value(u"candidates"));
    if (!candidate || !candidate->value(u"content").isObject())
        return std::nullopt;
    const auto part = firstObject(candidate->value(u"content").toObject().value(u"parts"));
    if (!part || !part->value(u"text").isString())
        return std::nullopt;
    return part->value(u"text").toString();
}

QString cost(double dollars)
{
    return QString::asprintf("%.6f", dollars);
}

} // namespace

GeminiService::GeminiService(HttpClient& http, QString apiKey, std::shared_ptr<GeminiRateLimiter> rateLimiter,
                             Options options)
    : m_http(http)
    , m_apiKey(std::move(apiKey))
    , m_baseURL(Endpoints::url(options.endpoint, u"/v1beta"_s))
    , m_rateLimiter(rateLimiter ? std::move(rateLimiter)
                                : std::make_shared<GeminiRateLimiter>(options.clock, options.sleeper))
    , m_options(std::move(options))
{
}

QUrl GeminiService::methodUrl(const QString& method) const
{
    QUrl url = Endpoints::url(m_baseURL, u"/models/"_s + QString::fromUtf16(model) + u":"_s + method);
    // Encoded so that "&", "#" or "+" in a key cannot end or change the query.
    url.setQuery(u"key="_s + QString::fromLatin1(QUrl::toPercentEncoding(m_apiKey)), QUrl::StrictMode);
    return url;
}

QString GeminiService::scrubbed(QString text) const
{
    static const QRegularExpression keyParameter(u"key=[^&#\\s]*"_s);
    text.replace(keyParameter, u"key=<redacted>"_s);
    if (!m_apiKey.isEmpty()) {
        text.replace(m_apiKey, u"<redacted>"_s);
        text.replace(QString::fromLatin1(QUrl::toPercentEncoding(m_apiKey)), u"<redacted>"_s);
    }
    return text;
}

QCoro::Task<HttpResponse> GeminiService::send(HttpRequest request, CancelToken cancel) const
{
    try {
        co_return co_await m_http.send(std::move(request), std::move(cancel));
    } catch (const NetworkError& error) {
        throw NetworkError(error.code(), scrubbed(error.detail()));
    }
}

QCoro::Task<bool> GeminiService::validateAPIKey(CancelToken cancel)
{
    const QUrl url = methodUrl(u"countTokens"_s);
    if (!url.isValid())
        throw GeminiError(GeminiError::Code::invalidURL);
    const HttpResponse response = co_await send(
        HttpRequest::post(url, contentsBody(u"test"_s), "application/json").setTimeout(keyCheckTimeout), cancel);
    if (response.status == 200) {
        AppLogger::llm().info(u"Gemini API key validated successfully"_s);
        co_return true;
    }
    if (refusesTheKey(response.status, response.body)) {
        AppLogger::llm().error(u"Gemini API key validation failed: Invalid API key"_s);
        throw GeminiError(GeminiError::Code::invalidAPIKey);
    }
    AppLogger::llm().error(u"Gemini API key validation failed: HTTP %1"_s, response.status);
    throw GeminiError::httpError(response.status);
}

QCoro::Task<CategorizationResult> GeminiService::categorizeEmail(CategorizationRequest request, CancelToken cancel)
{
    if (request.categories.isEmpty())
        throw GeminiError::invalidInput(u"No categories available for categorization"_s);
    const QDateTime start = m_options.clock.now();
    const QString& subject = request.email.subject;
    const bool detailed = request.detailedLogging;
    const Logger& log = AppLogger::llm();
    log.debug(u"Gemini categorizing email: %1"_s, subject);

    const QString prompt = buildCategorizationPrompt(request);
    log.detailed(u"Gemini full prompt for '"_s + subject + u"':\n"_s + prompt, detailed);
    const QString reply = co_await generate(prompt, detailed, cancel);
    log.detailed(u"Gemini full response for '"_s + subject + u"': '"_s + reply + u"'"_s, detailed);
    const double elapsed = double(start.msecsTo(m_options.clock.now())) / 1000.0;
    log.detailed(u"Gemini response time for '"_s + subject + u"': "_s + QString::asprintf("%.2f", elapsed) + u"s"_s,
                 detailed);
    log.debug(u"Gemini raw response: '%1'"_s, reply);

    CategorizationResult result;
    result.category = extractCategory(reply, request.categories);
    result.secondaryLabels = extractSecondaryLabels(reply, request.email);
    result.actionRequired = LLMResponseParser::extractActionRequired(reply, u"Gemini"_s);
    if (result.actionRequired)
        result.actionSummary = LLMResponseParser::extractActionSummary(reply, u"Gemini"_s);
    log.debug(u"Categorized '%1' as '%2' with labels: %3, actionRequired: %4, actionSummary: %5"_s, subject,
              pub(result.category), pub(quotedList(result.secondaryLabels)), result.actionRequired,
              result.actionSummary.value_or(u"none"_s));
    co_return result;
}

QCoro::Task<QString> GeminiService::regenerateActionSummary(Email email, std::optional<QString> userContext,
                                                            CancelToken cancel)
{
    AppLogger::llm().info(u"Gemini regenerating action summary for email"_s);
    const QString prompt = ActionSummaryPromptBuilder::buildPrompt(email, userContext);
    const QString reply = co_await generate(prompt, false, cancel);
    const QString summary = ActionSummaryPromptBuilder::cleanResponse(reply);
    AppLogger::llm().info(u"Gemini regenerated action summary successfully"_s);
    co_return summary;
}

QCoro::Task<QString> GeminiService::generate(QString prompt, bool detailedLogging, CancelToken cancel)
{
    co_await m_rateLimiter->waitForAvailability(cancel);
    const QJsonObject config{{u"temperature"_s, 0.2}, {u"topP"_s, 0.9}, {u"maxOutputTokens"_s, 1024}};
    const QByteArray body = contentsBody(prompt, config);
    while (true) {
        m_rateLimiter->recordRequest();
        const QUrl url = methodUrl(u"generateContent"_s);
        if (!url.isValid())
            throw GeminiError(GeminiError::Code::invalidURL);
        const HttpResponse response =
            co_await send(HttpRequest::post(url, body, "application/json").setTimeout(generateTimeout), cancel);
        if (response.status == 200) {
            m_rateLimiter->resetRetryAttempt();
            co_return parseGenerateResponse(response.body, detailedLogging);
        }
        if (response.status != 429)
            handleHTTPError(response.status, response.body);
        AppLogger::llm().error(u"Received 429 from Gemini API, applying backoff"_s);
        co_await m_rateLimiter->handleRateLimitError(cancel);
    }
}

QString GeminiService::parseGenerateResponse(const QByteArray& data, bool detailedLogging)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw GeminiError(GeminiError::Code::invalidJSONResponse);
    const QJsonObject root = document.object();
    const auto text = replyText(root);
    if (!text) {
        AppLogger::llm().error(u"Failed to parse Gemini response structure"_s);
        throw GeminiError(GeminiError::Code::invalidResponseStructure);
    }
    if (const QJsonValue metadata = root.value(u"usageMetadata"); metadata.isObject()) {
        const TokenUsage usage = TokenUsage::fromUsageMetadata(metadata.toObject());
        m_tokenTracker.record(usage);
        const QString dollars = cost(usage.estimatedCost());
        AppLogger::llm().debug(u"Token usage: prompt=%1, completion=%2, total=%3, cost=~$%4"_s, usage.promptTokens,
                               usage.completionTokens, usage.totalTokens, pub(dollars));
        AppLogger::llm().detailed(u"Gemini token usage - prompt: %1, completion: %2, total: %3, estimated cost: $%4, "
                                  u"session total: %5 tokens"_s.arg(usage.promptTokens)
                                      .arg(usage.completionTokens)
                                      .arg(usage.totalTokens)
                                      .arg(dollars)
                                      .arg(m_tokenTracker.sessionUsage().totalTokens),
                                  detailedLogging);
    }
    return *text;
}

void GeminiService::handleHTTPError(int statusCode, const QByteArray& data) const
{
    std::optional<QString> message = serverMessage(data);
    if (message)
        message = scrubbed(*message);
    if (refusesTheKey(statusCode, data)) {
        AppLogger::llm().error(u"Gemini API error %1: Invalid API key"_s, statusCode);
        throw GeminiError(GeminiError::Code::invalidAPIKey);
    }
    if (statusCode == 400) {
        AppLogger::llm().error(u"Gemini API error 400: Invalid request - %1"_s, message.value_or(u"unknown"_s));
        throw GeminiError::invalidInput(message.value_or(u"Invalid request format"_s));
    }
    if (statusCode == 500 || statusCode == 503) {
        AppLogger::llm().error(u"Gemini API error %1: Server error"_s, statusCode);
        throw GeminiError(GeminiError::Code::serverError);
    }
    AppLogger::llm().error(u"Gemini API error %1: %2"_s, statusCode, message.value_or(u"unknown"_s));
    throw GeminiError::httpError(statusCode);
}

QString GeminiService::buildCategorizationPrompt(const CategorizationRequest& request)
{
    return CategorizationPromptBuilder::buildCategorizationPrompt(request, LLMProviderType::gemini);
}

QString GeminiService::extractCategory(const QString& reply, const QList<EmailCategory>& categories)
{
    return LLMResponseParser::extractCategory(reply, categories, LLMProviderType::gemini);
}

QList<SecondaryLabel> GeminiService::extractSecondaryLabels(const QString& reply, const Email& email)
{
    return LLMResponseParser::extractOrInferSecondaryLabels(reply, email, LLMProviderType::gemini);
}

QList<SecondaryLabel> GeminiService::inferSecondaryLabels(const Email& email)
{
    return LLMResponseParser::inferSecondaryLabels(email, LLMProviderType::gemini);
}

} // namespace qm
