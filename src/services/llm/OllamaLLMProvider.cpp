#include "services/llm/OllamaLLMProvider.h"

namespace qm {

using namespace Qt::StringLiterals;

OllamaLLMProvider::OllamaLLMProvider(OllamaService ollamaService)
    : m_ollamaService(std::move(ollamaService))
{
}

QString OllamaLLMProvider::name() const
{
    return u"Ollama ("_s + m_ollamaService.model() + u")"_s;
}

QCoro::Task<bool> OllamaLLMProvider::checkStatus(CancelToken cancel)
{
    return m_ollamaService.checkStatus(std::move(cancel));
}

QCoro::Task<CategorizationResult> OllamaLLMProvider::categorizeEmail(CategorizationRequest request, CancelToken cancel)
{
    return m_ollamaService.categorizeEmail(std::move(request), std::move(cancel));
}

} // namespace qm
