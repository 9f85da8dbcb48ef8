#pragma once

#include "services/llm/GeminiService.h"
#include "services/llm/LLMProvider.h"

namespace qm {

// The Gemini API as a model back end; always named "Gemini (2.5 Flash)".
class GeminiLLMProvider : public LLMProvider
{
public:
    explicit GeminiLLMProvider(std::unique_ptr<GeminiService> geminiService);

    [[nodiscard]] GeminiService& geminiService() const { return *m_geminiService; }

    [[nodiscard]] LLMProviderType providerType() const override { return LLMProviderType::gemini; }
    [[nodiscard]] QString name() const override;
    // True when the key is accepted; a rejection or any other status throws.
    [[nodiscard]] QCoro::Task<bool> checkStatus(CancelToken cancel) override;
    [[nodiscard]] QCoro::Task<CategorizationResult> categorizeEmail(CategorizationRequest request,
                                                                    CancelToken cancel) override;
    [[nodiscard]] std::optional<int> requestsPerMinuteLimit() const override;
    [[nodiscard]] qint64 rateLimitedReplies() const override;

private:
    std::unique_ptr<GeminiService> m_geminiService;
};

} // namespace qm
