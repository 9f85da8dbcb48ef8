#include "services/llm/OllamaService.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "core/JsonDecodeError.h"
#include "core/SharedDefault.h"
#include "models/NamedColor.h"
#include "platform/HttpClient.h"
#include "platform/HttpFailureText.h"
#include "platform/HttpLineStream.h"
#include "platform/HttpStatus.h"
#include "services/llm/ActionSummaryPromptBuilder.h"
#include "services/llm/CategorizationPromptBuilder.h"
#include "services/llm/LLMResponseParser.h"
#include "services/llm/OllamaError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <limits>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

// Names a model that exists, so the user can pull it as written.
const QString generateSuggestion = u"Try using a smaller/faster model like '%1' for better performance"_s.arg(
    QStringView(OllamaService::defaultModel));

// A model the server does not have answers 404; anything else is the
// server's own trouble.
OllamaError generateFailure(int status, const QString& model)
{
    if (status == HttpStatus::notFound)
        return OllamaError::modelNotInstalled(model);
    return OllamaError(-1, HttpFailureText::failed(u"Ollama could not answer.", u"Ollama", status), generateSuggestion);
}

QJsonDocument parseJson(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Code::malformedDocument, {}, error.errorString());
    return document;
}

qint64 int64Value(const QJsonObject& object, QStringView key)
{
    return json::wholeNumber(object.value(key)).value_or(0);
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// Each blank-separated word with its first letter in upper case, the rest lower.
QString titleCase(const QString& text)
{
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar& c : result) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        if (wordStart)
            c = c.toUpper();
        wordStart = false;
    }
    return result;
}

QString seconds(qint64 milliseconds)
{
    return QString::asprintf("%.2f", double(milliseconds) / 1000.0);
}

Email testEmail(const QDateTime& now)
{
    Email email;
    email.id = u"test-email"_s;
    email.subject = u"Test Email for Model Verification"_s;
    email.from = {u"Test Sender"_s, u"test@example.com"_s};
    email.to = {{u"You"_s, u"you@example.com"_s}};
    email.body = u"This is a simple test email to verify that the Ollama model is installed and working correctly."_s;
    email.snippet = u"This is a simple test email..."_s;
    email.receivedDate = now;
    email.inInbox = true;
    email.providerAccountId = QUuid::createUuid();
    return email;
}

QList<EmailCategory> testCategories()
{
    const QString blue = colorValue(NamedColor::blue).toHex();
    return {
        {QUuid::createUuid(), u"Work"_s, u"Work-related emails"_s, blue},
        {QUuid::createUuid(), u"Personal"_s, u"Personal emails"_s, blue},
        {QUuid::createUuid(), u"Other"_s, u"Other emails"_s, blue},
    };
}

} // namespace

OllamaService::OllamaService(HttpClient& http, QString baseURL, QString model, Options options)
    : m_http(http)
    , m_baseURL(std::move(baseURL))
    , m_model(std::move(model))
    , m_options(std::move(options))
{
}

OllamaService& OllamaService::shared()
{
    return SharedDefault<OllamaService>::get();
}

std::optional<QUrl> OllamaService::url(const QString& path) const
{
    const QUrl result = QUrl::fromEncoded((m_baseURL + path).toUtf8(), QUrl::StrictMode);
    if (!result.isValid() || result.isEmpty())
        return std::nullopt;
    return result;
}

QCoro::Task<bool> OllamaService::checkStatus(CancelToken cancel) const
{
    const auto target = url(u"/api/tags"_s);
    if (!target)
        throw OllamaError(-1, u"Invalid URL"_s);
    const HttpResponse response =
        co_await m_http.send(HttpRequest::get(*target).setTimeout(m_options.requestTimeout), cancel);
    if (response.status == 200) {
        AppLogger::llm().info(u"Ollama is available at %1"_s, pub(m_baseURL));
        co_return true;
    }
    AppLogger::llm().error(u"Ollama health check failed with status: %1"_s, response.status);
    co_return false;
}

QCoro::Task<QList<OllamaService::InstalledModel>> OllamaService::listModels(CancelToken cancel) const
{
    const auto target = url(u"/api/tags"_s);
    if (!target)
        throw OllamaError(-1, u"Invalid URL"_s);
    AppLogger::llm().debug(u"Fetching installed models from %1/api/tags"_s, pub(m_baseURL));
    const HttpResponse response =
        co_await m_http.send(HttpRequest::get(*target).setTimeout(m_options.requestTimeout), cancel);
    if (response.status != 200)
        throw OllamaError(response.status,
                          HttpFailureText::failed(u"Could not list the installed models.", u"Ollama", response.status));

    const QJsonDocument document = parseJson(response.body);
    const QJsonValue value = document.object().value(u"models");
    const QJsonArray models = value.toArray();
    const bool wellFormed =
        document.isObject() && value.isArray()
        && std::all_of(models.begin(), models.end(), [](const QJsonValue& element) { return element.isObject(); });
    if (!wellFormed)
        throw OllamaError(-1, u"Unexpected response format from Ollama /api/tags"_s);

    QList<InstalledModel> installed;
    for (const QJsonValue& element : models) {
        const QJsonObject model = element.toObject();
        const QJsonValue name = model.value(u"name");
        if (!name.isString())
            continue;
        installed.append({name.toString(), int64Value(model, u"size")});
    }
    AppLogger::llm().debug(u"Found %1 installed models"_s, installed.size());
    co_return installed;
}

QCoro::Task<void> OllamaService::pullModel(QString name, std::function<void(const PullProgress&)> onProgress,
                                           CancelToken cancel) const
{
    const auto target = url(u"/api/pull"_s);
    if (!target)
        throw OllamaError(-1, u"Invalid Ollama URL"_s);
    const QByteArray body = QJsonDocument(QJsonObject{{u"name"_s, name}}).toJson(QJsonDocument::Compact);
    // Named locals, not temporaries inside co_await expressions: GCC 12
    // destroys those twice.
    const HttpRequest request = HttpRequest::post(*target, body, "application/json").setTimeout(m_options.pullTimeout);
    const auto stream = co_await HttpLineStream::open(m_http, request, cancel);
    if (stream->status() != 200)
        throw OllamaError(stream->status(),
                          HttpFailureText::failed(u"Could not download the model.", u"Ollama", stream->status()));

    QHash<QString, std::pair<qint64, qint64>> layers;
    while (true) {
        const auto line = co_await stream->nextLine();
        if (!line)
            break;
        cancel.throwIfCancelled();
        const QJsonDocument document = QJsonDocument::fromJson(*line);
        if (!document.isObject())
            continue;
        const QJsonObject object = document.object();
        if (const QJsonValue error = object.value(u"error"); error.isString())
            throw OllamaError(-1, u"Ollama pull error: "_s + error.toString());
        const QString status = object.value(u"status").toString();
        if (status == u"success") {
            onProgress({1.0, u"Complete"_s, 0, 0});
            co_return;
        }
        if (const QJsonValue digest = object.value(u"digest"); digest.isString())
            layers.insert(digest.toString(), {int64Value(object, u"completed"), int64Value(object, u"total")});
        const auto [completed, total] = aggregateLayerProgress(layers);
        const double fraction = total < 1 ? 0.0 : std::min(double(completed) / double(total), 0.99);
        onProgress({fraction, formatDownloadStatus(completed, total, status), completed, total});
    }
    throw OllamaError(-1, u"Model pull ended without success status"_s);
}

QString OllamaService::formatDownloadStatus(qint64 completed, qint64 total, const QString& ollamaStatus)
{
    if (total < 1)
        return ollamaStatus.isEmpty() ? u"Preparing..."_s : titleCase(ollamaStatus);
    if (total < 1'000'000'000)
        return QString::asprintf("Downloading... %.0f / %.0f MB", double(completed) / 1e6, double(total) / 1e6);
    return QString::asprintf("Downloading... %.1f / %.1f GB", double(completed) / 1e9, double(total) / 1e9);
}

std::pair<qint64, qint64> OllamaService::aggregateLayerProgress(const QHash<QString, std::pair<qint64, qint64>>& layers)
{
    qint64 completed = 0;
    qint64 total = 0;
    for (const auto& [layerCompleted, layerTotal] : layers) {
        completed = saturatingAdd(completed, layerCompleted);
        total = saturatingAdd(total, layerTotal);
    }
    return {completed, total};
}

QCoro::Task<OllamaService::ModelTestResult> OllamaService::testModelWithQuery(CancelToken cancel) const
{
    const QDateTime start = m_options.clock.now();
    CategorizationRequest request;
    request.email = testEmail(start);
    request.categories = testCategories();
    const CategorizationResult result = co_await categorizeEmail(std::move(request), cancel);
    co_return ModelTestResult{result.category, seconds(start.msecsTo(m_options.clock.now()))};
}

QCoro::Task<CategorizationResult> OllamaService::categorizeEmail(CategorizationRequest request,
                                                                 CancelToken cancel) const
{
    if (request.categories.isEmpty())
        throw OllamaError(-1, u"No categories available for categorization"_s);
    const QDateTime start = m_options.clock.now();
    const QString& subject = request.email.subject;
    const Logger& log = AppLogger::llm();
    log.debug(u"Categorizing email: %1"_s, subject);

    const QString prompt = buildCategorizationPrompt(request);
    log.detailed(u"Full prompt for '"_s + subject + u"':\n"_s + prompt, request.detailedLogging);
    const QString reply = co_await generate(prompt, cancel);
    log.detailed(u"Full response for '"_s + subject + u"': '"_s + reply + u"'"_s, request.detailedLogging);
    log.detailed(u"Response time for '"_s + subject + u"': "_s + seconds(start.msecsTo(m_options.clock.now())) + u"s"_s,
                 request.detailedLogging);
    log.debug(u"LLM raw response: '%1'"_s, reply);

    CategorizationResult result;
    result.category = extractCategory(reply, request.categories);
    result.secondaryLabels = extractSecondaryLabels(reply, request.email);
    result.actionRequired = LLMResponseParser::extractActionRequired(reply, u"Ollama"_s);
    if (result.actionRequired)
        result.actionSummary = LLMResponseParser::extractActionSummary(reply, u"Ollama"_s);
    log.debug(u"Categorized '%1' as '%2' with labels: %3, actionRequired: %4, actionSummary: %5"_s, subject,
              pub(result.category), pub(quotedList(result.secondaryLabels)), result.actionRequired,
              result.actionSummary.value_or(u"none"_s));
    co_return result;
}

QCoro::Task<QString> OllamaService::regenerateActionSummary(Email email, std::optional<QString> userContext,
                                                            CancelToken cancel) const
{
    AppLogger::llm().info(u"Regenerating action summary for email"_s);
    const QString reply = co_await generate(ActionSummaryPromptBuilder::buildPrompt(email, userContext), cancel);
    const QString summary = ActionSummaryPromptBuilder::cleanResponse(reply);
    AppLogger::llm().info(u"Regenerated action summary successfully"_s);
    co_return summary;
}

QCoro::Task<QString> OllamaService::generate(QString prompt, CancelToken cancel, int contextSize) const
{
    const auto target = url(u"/api/generate"_s);
    if (!target)
        throw OllamaError(-1, u"Invalid URL"_s);
    const QJsonObject options{{u"temperature"_s, 0.2}, {u"top_p"_s, 0.9}, {u"num_ctx"_s, contextSize}};
    const QJsonObject body{{u"model"_s, m_model}, {u"prompt"_s, prompt}, {u"stream"_s, false}, {u"options"_s, options}};
    const HttpRequest request =
        HttpRequest::post(*target, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json")
            .setTimeout(m_options.generateTimeout);
    const HttpResponse response = co_await m_http.send(request, cancel);
    if (response.status != 200) {
        AppLogger::llm().error(u"Ollama generate failed with status: %1"_s, response.status);
        throw generateFailure(response.status, m_model);
    }
    co_return JsonReader(JsonReader::parseObject(response.body)).string(u"response");
}

QCoro::Task<QString> OllamaService::generateCategoryAnalysis(QString prompt, CancelToken cancel) const
{
    const auto target = url(u"/api/generate"_s);
    if (!target)
        throw OllamaError(-1, u"Invalid URL"_s);
    const QJsonObject options{{u"temperature"_s, 0.7}, {u"top_p"_s, 0.9}};
    const QJsonObject body{{u"model"_s, m_model}, {u"prompt"_s, prompt}, {u"stream"_s, false}, {u"options"_s, options}};
    const HttpRequest request =
        HttpRequest::post(*target, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json")
            .setTimeout(m_options.analysisTimeout);
    const HttpResponse response = co_await m_http.send(request, cancel);
    if (response.status != 200) {
        AppLogger::llm().error(u"Ollama generate failed with status: %1"_s, response.status);
        throw generateFailure(response.status, m_model);
    }
    co_return JsonReader(JsonReader::parseObject(response.body)).string(u"response");
}

QString OllamaService::buildCategorizationPrompt(const CategorizationRequest& request)
{
    return CategorizationPromptBuilder::buildCategorizationPrompt(request, LLMProviderType::ollama);
}

QString OllamaService::extractCategory(const QString& reply, const QList<EmailCategory>& categories)
{
    return LLMResponseParser::extractCategory(reply, categories, LLMProviderType::ollama);
}

QList<SecondaryLabel> OllamaService::extractSecondaryLabels(const QString& reply, const Email& email)
{
    return LLMResponseParser::extractOrInferSecondaryLabels(reply, email, LLMProviderType::ollama);
}

QList<SecondaryLabel> OllamaService::inferSecondaryLabels(const Email& email)
{
    return LLMResponseParser::inferSecondaryLabels(email, LLMProviderType::ollama);
}

} // namespace qm
