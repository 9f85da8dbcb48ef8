#pragma once

#include "core/Clock.h"
#include "platform/CancelToken.h"
#include "services/llm/CategorizationRequest.h"
#include "services/llm/CategorizationResult.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <utility>

namespace qm {

class HttpClient;

// Seams for tests; the defaults are the production limits.
struct OllamaServiceOptions
{
    Clock clock;
    // Idle time-outs: the status and list requests, generation (large
    // models can take minutes), and the pull.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds generateTimeout{std::chrono::seconds(300)};
    // A category analysis sends a hundred messages in one prompt.
    std::chrono::milliseconds analysisTimeout{std::chrono::seconds(120)};
    std::chrono::milliseconds pullTimeout{std::chrono::seconds(3600)};
};

// The client of a local Ollama server's HTTP interface: status, model list and
// pull, categorisation, action summaries, category analyses and free prompts. Immutable after
// construction; one instance may serve several tasks at once, on the main
// thread, as long as it outlives the calls made on it.
//
// Failures are OllamaError (domain "OllamaError") as each operation says;
// transport failures (NetworkError: no connection, time-out, cancel) and JSON
// reader failures (JsonDecodeError) pass through unchanged.
class OllamaService
{
public:
    static constexpr auto defaultModel = u"llama3.1:8b";
    // Tokens of prompt and answer together that a generation asks for.
    static constexpr int defaultContextSize = 8192;

    struct InstalledModel
    {
        QString name;
        // 0 when the server gave none.
        qint64 sizeBytes = 0;

        friend bool operator==(const InstalledModel&, const InstalledModel&) = default;
    };

    struct PullProgress
    {
        double fraction = 0.0;
        // Shown to the user: "Pulling Manifest", "Downloading... 50 / 100 MB".
        QString status;
        qint64 bytesCompleted = 0;
        qint64 bytesTotal = 0;

        friend bool operator==(const PullProgress&, const PullProgress&) = default;
    };

    struct ModelTestResult
    {
        QString category;
        // Elapsed seconds with two decimals, e.g. "3.42".
        QString responseTime;
    };

    using Options = OllamaServiceOptions;

    // `baseURL` is text: request paths are appended to it as they are.
    // Requests go through `http`, which must outlive the service.
    OllamaService(HttpClient& http, QString baseURL, QString model, Options options = {});

    // The application context's instance (see SharedDefault): the local
    // server's default endpoint and the model "llama3.1:8b", whatever the
    // user's settings say.
    [[nodiscard]] static OllamaService& shared();

    [[nodiscard]] const QString& baseURL() const { return m_baseURL; }
    [[nodiscard]] const QString& model() const { return m_model; }

    // True when the server answers its model list with HTTP 200, false for any
    // other status; a transport failure is thrown.
    [[nodiscard]] QCoro::Task<bool> checkStatus(CancelToken cancel = {}) const;

    [[nodiscard]] QCoro::Task<QList<InstalledModel>> listModels(CancelToken cancel = {}) const;

    // Downloads `name`, reporting each progress line of the server's stream to
    // `onProgress` as it arrives (on the calling task), then "Complete" once.
    // Fails on an error line, a stream that ends without "success", or
    // cancellation (checked before each line).
    [[nodiscard]] QCoro::Task<void> pullModel(QString name, std::function<void(const PullProgress&)> onProgress,
                                              CancelToken cancel = {}) const;

    // One categorisation of a fixed test message into Work, Personal or Other.
    [[nodiscard]] QCoro::Task<ModelTestResult> testModelWithQuery(CancelToken cancel = {}) const;

    [[nodiscard]] QCoro::Task<CategorizationResult> categorizeEmail(CategorizationRequest request,
                                                                    CancelToken cancel = {}) const;

    [[nodiscard]] QCoro::Task<QString> regenerateActionSummary(Email email, std::optional<QString> userContext,
                                                               CancelToken cancel = {}) const;

    // One generation request; the model's text exactly as received. The
    // server keeps only the last `contextSize` tokens of a longer prompt. A
    // status but 200 throws OllamaError: for 404 that the model is not
    // installed, else what the status means, with a suggestion.
    [[nodiscard]] QCoro::Task<QString> generate(QString prompt, CancelToken cancel = {},
                                                int contextSize = defaultContextSize) const;

    // One generation request for a category analysis, with more varied
    // sampling than categorisation; the model's text exactly as received.
    // Any status but 200 throws OllamaError as `generate` does.
    [[nodiscard]] QCoro::Task<QString> generateCategoryAnalysis(QString prompt, CancelToken cancel = {}) const;

    // The prompt and reply rules of this back end.
    [[nodiscard]] static QString buildCategorizationPrompt(const CategorizationRequest& request);
    [[nodiscard]] static QString extractCategory(const QString& reply, const QList<EmailCategory>& categories);
    [[nodiscard]] static QList<SecondaryLabel> extractSecondaryLabels(const QString& reply, const Email& email);
    [[nodiscard]] static QList<SecondaryLabel> inferSecondaryLabels(const Email& email);

    // "Preparing...", the server's status in title case, or the downloaded
    // amount in MB (total below 1 GB) or GB.
    [[nodiscard]] static QString formatDownloadStatus(qint64 completed, qint64 total, const QString& ollamaStatus);
    // Sums of the layers' (completed, total) byte counts.
    [[nodiscard]] static std::pair<qint64, qint64> aggregateLayerProgress(
        const QHash<QString, std::pair<qint64, qint64>>& layers);

private:
    [[nodiscard]] std::optional<QUrl> url(const QString& path) const;

    HttpClient& m_http;
    QString m_baseURL;
    QString m_model;
    Options m_options;
};

} // namespace qm
