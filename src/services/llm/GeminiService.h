#pragma once

#include "core/Clock.h"
#include "platform/CancelToken.h"
#include "platform/Endpoints.h"
#include "platform/HttpResponse.h"
#include "platform/Sleeper.h"
#include "services/llm/CategorizationRequest.h"
#include "services/llm/CategorizationResult.h"
#include "services/llm/GeminiRateLimiter.h"
#include "services/llm/TokenUsageTracker.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>

namespace qm {

class HttpClient;
struct HttpRequest;

// Seams for tests; the defaults are the production service and pacing.
struct GeminiServiceOptions
{
    // The service's host; "/v1beta" is appended.
    QUrl endpoint = Endpoints().gemini;
    Clock clock;
    // Used by a limiter the service creates itself.
    Sleeper sleeper;
};

// The client of the Gemini REST API (v1beta, model "gemini-2.5-flash") with
// the user's own key: categorisation, action summaries and the key check.
// Every generation request is paced by the client's limiter and retried after
// HTTP 429 with back-off; token counts of each reply are added up. Use it on
// the main thread and keep it alive while its calls run.
//
// The key travels only in the "key" query parameter, percent-encoded, and
// never reaches a log line or an error text: transport failures are passed on
// as NetworkError with the key removed from their detail.
//
// Failures: GeminiError as each operation says, GeminiRateLimiterError from
// the pacing, NetworkError and CancellationError unchanged otherwise.
class GeminiService
{
public:
    using Options = GeminiServiceOptions;

    static constexpr auto model = u"gemini-2.5-flash";
    static constexpr std::chrono::seconds generateTimeout{60};
    static constexpr std::chrono::seconds keyCheckTimeout{10};

    // Without a limiter the service makes its own (15 per minute, 5 retries).
    // Requests go through `http`, which must outlive the service.
    GeminiService(HttpClient& http, QString apiKey, std::shared_ptr<GeminiRateLimiter> rateLimiter = nullptr,
                  Options options = {});

    [[nodiscard]] const GeminiRateLimiter& rateLimiter() const { return *m_rateLimiter; }
    [[nodiscard]] const TokenUsageTracker& tokenTracker() const { return m_tokenTracker; }

    // True when the key is accepted (":countTokens" answers 200). Never false:
    // a refused key (403, or 400 with the reason "API_KEY_INVALID") throws
    // GeminiError::invalidAPIKey, any other status httpError. Not paced and
    // not retried.
    [[nodiscard]] QCoro::Task<bool> validateAPIKey(CancelToken cancel = {});

    // Throws GeminiError::invalidInput before sending anything when there are
    // no categories.
    [[nodiscard]] QCoro::Task<CategorizationResult> categorizeEmail(CategorizationRequest request,
                                                                    CancelToken cancel = {});

    [[nodiscard]] QCoro::Task<QString> regenerateActionSummary(Email email, std::optional<QString> userContext,
                                                               CancelToken cancel = {});

    // The prompt and reply rules of this back end.
    [[nodiscard]] static QString buildCategorizationPrompt(const CategorizationRequest& request);
    [[nodiscard]] static QString extractCategory(const QString& reply, const QList<EmailCategory>& categories);
    [[nodiscard]] static QList<SecondaryLabel> extractSecondaryLabels(const QString& reply, const Email& email);
    [[nodiscard]] static QList<SecondaryLabel> inferSecondaryLabels(const Email& email);

private:
    [[nodiscard]] QCoro::Task<QString> generate(QString prompt, bool detailedLogging, CancelToken cancel);
    [[nodiscard]] QString parseGenerateResponse(const QByteArray& data, bool detailedLogging);
    [[noreturn]] void handleHTTPError(int statusCode, const QByteArray& data) const;
    [[nodiscard]] QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken cancel) const;
    // baseURL + "/models/" + model + ":" + method + "?key=" + the encoded key.
    [[nodiscard]] QUrl methodUrl(const QString& method) const;
    [[nodiscard]] QString scrubbed(QString text) const;

    HttpClient& m_http;
    QString m_apiKey;
    QUrl m_baseURL;
    std::shared_ptr<GeminiRateLimiter> m_rateLimiter;
    TokenUsageTracker m_tokenTracker;
    Options m_options;
};

} // namespace qm
