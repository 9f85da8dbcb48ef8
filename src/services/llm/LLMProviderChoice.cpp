#include "services/llm/LLMProviderChoice.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "platform/Endpoints.h"
#include "services/llm/GeminiLLMProvider.h"
#include "services/llm/OllamaLLMProvider.h"

namespace qm::LLMProviderChoice {

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> storedKey(const GeminiKeyLoader& load)
{
    if (!load)
        return std::nullopt;
    try {
        return load();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::shared_ptr<LLMProvider> ollamaProvider(HttpClient& http, const LLMConfiguration& configuration)
{
    return std::make_shared<OllamaLLMProvider>(
        OllamaService(http, configuration.ollamaBaseURL, configuration.ollamaModel));
}

QString warningFor(const LLMConfiguration& configuration, const Error& error)
{
    return u"Using Ollama because "_s + displayName(configuration.providerType) + u" is unavailable: "_s
           + error.message();
}

} // namespace

std::shared_ptr<LLMProvider> getCurrentLLMProvider(HttpClient& http, const Endpoints& endpoints,
                                                   const LLMConfiguration& configuration,
                                                   const GeminiKeyLoader& loadGeminiAPIKey,
                                                   std::shared_ptr<GeminiRateLimiter> rateLimiter)
{
    if (configuration.providerType != LLMProviderType::gemini)
        return ollamaProvider(http, configuration);
    const std::optional<QString> key = storedKey(loadGeminiAPIKey);
    if (!key || key->isEmpty())
        throw Error(u"LLMProviderFactory"_s, -1,
                    u"Gemini API key is required. Please add your API key in Settings → LLM."_s);
    return std::make_shared<GeminiLLMProvider>(std::make_unique<GeminiService>(
        http, *key, std::move(rateLimiter), GeminiService::Options{.endpoint = endpoints.gemini}));
}

Outcome currentLLMProvider(HttpClient& http, const Endpoints& endpoints, const LLMConfiguration& configuration,
                           const GeminiKeyLoader& loadGeminiAPIKey, std::shared_ptr<GeminiRateLimiter> rateLimiter)
{
    try {
        return {getCurrentLLMProvider(http, endpoints, configuration, loadGeminiAPIKey, std::move(rateLimiter)),
                std::nullopt};
    } catch (const Error& error) {
        AppLogger::llm().error(u"Failed to get current LLM provider: %1. Falling back to Ollama."_s,
                               pub(error.message()));
        return {ollamaProvider(http, configuration), warningFor(configuration, error)};
    }
}

std::optional<QString> validateLLMConfiguration(HttpClient& http, const Endpoints& endpoints,
                                                const LLMConfiguration& configuration,
                                                const GeminiKeyLoader& loadGeminiAPIKey,
                                                std::shared_ptr<GeminiRateLimiter> rateLimiter)
{
    try {
        (void)getCurrentLLMProvider(http, endpoints, configuration, loadGeminiAPIKey, std::move(rateLimiter));
        return std::nullopt;
    } catch (const Error& error) {
        AppLogger::llm().error(u"LLM configuration issue: %1"_s, pub(error.message()));
        return warningFor(configuration, error);
    }
}

} // namespace qm::LLMProviderChoice
