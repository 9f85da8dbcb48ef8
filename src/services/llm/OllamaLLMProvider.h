#pragma once

#include "services/llm/LLMProvider.h"
#include "services/llm/OllamaService.h"

namespace qm {

// The local Ollama server as a model back end, named after its model.
class OllamaLLMProvider : public LLMProvider
{
public:
    explicit OllamaLLMProvider(OllamaService ollamaService);

    [[nodiscard]] const OllamaService& ollamaService() const { return m_ollamaService; }

    [[nodiscard]] LLMProviderType providerType() const override { return LLMProviderType::ollama; }
    // "Ollama (<model>)".
    [[nodiscard]] QString name() const override;
    // False for any answer but HTTP 200; throws only when no answer arrives.
    [[nodiscard]] QCoro::Task<bool> checkStatus(CancelToken cancel) override;
    [[nodiscard]] QCoro::Task<CategorizationResult> categorizeEmail(CategorizationRequest request,
                                                                    CancelToken cancel) override;

private:
    OllamaService m_ollamaService;
};

} // namespace qm
