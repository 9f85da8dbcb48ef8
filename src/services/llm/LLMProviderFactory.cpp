#include "services/llm/LLMProviderFactory.h"

namespace qm::LLMProviderFactory {

using namespace Qt::StringLiterals;

QString displayName(ProviderType type)
{
    switch (type) {
    case ProviderType::ollama:
        return u"Local (Ollama)"_s;
    case ProviderType::gemini:
        return u"Cloud (Gemini)"_s;
    }
    return {};
}

} // namespace qm::LLMProviderFactory
