#pragma once

#include "services/llm/LLMProvider.h"
#include "services/llm/LLMProviderType.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class GeminiRateLimiter;
class HttpClient;
struct Endpoints;

// What the settings say about the model back end.
struct LLMConfiguration
{
    LLMProviderType providerType = LLMProviderType::ollama;
    QString ollamaBaseURL;
    QString ollamaModel = QString::fromUtf16(u"llama3.1:8b");
};

// Builds the provider the settings choose; a new one, with a new client, on
// every call. The clients send through `http` (which must outlive them); a
// Gemini client talks to `endpoints.gemini` and is paced by `rateLimiter`.
// The program passes its one limiter, so that the Gemini clients of all its
// passes together stay under the service's rate; without one (tests) each
// client paces itself.
namespace LLMProviderChoice {

// Reads the stored Gemini key; none when there is none. May throw: a failed
// read counts as no key.
using GeminiKeyLoader = std::function<std::optional<QString>()>;

// The Ollama provider of the configured server and model, or for the choice
// gemini the Gemini provider with the stored key. Throws Error of domain
// "LLMProviderFactory", code -1, when gemini is chosen without a usable key.
[[nodiscard]] std::shared_ptr<LLMProvider> getCurrentLLMProvider(
    HttpClient& http, const Endpoints& endpoints, const LLMConfiguration& configuration,
    const GeminiKeyLoader& loadGeminiAPIKey, std::shared_ptr<GeminiRateLimiter> rateLimiter = nullptr);

struct Outcome
{
    std::shared_ptr<LLMProvider> provider;
    // "Using Ollama because ... is unavailable: ..." when it fell back.
    std::optional<QString> warning;
};

// Never fails: the chosen provider without a warning, or the configured Ollama
// provider with the warning text (logged as an error).
[[nodiscard]] Outcome currentLLMProvider(HttpClient& http, const Endpoints& endpoints,
                                         const LLMConfiguration& configuration, const GeminiKeyLoader& loadGeminiAPIKey,
                                         std::shared_ptr<GeminiRateLimiter> rateLimiter = nullptr);

// Only the warning (none when the choice can be built).
[[nodiscard]] std::optional<QString> validateLLMConfiguration(HttpClient& http, const Endpoints& endpoints,
                                                              const LLMConfiguration& configuration,
                                                              const GeminiKeyLoader& loadGeminiAPIKey,
                                                              std::shared_ptr<GeminiRateLimiter> rateLimiter = nullptr);

} // namespace LLMProviderChoice

} // namespace qm
