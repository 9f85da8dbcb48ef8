#include "services/llm/LLMProviderType.h"

namespace qm {

using namespace Qt::StringLiterals;

QString displayName(LLMProviderType type)
{
    switch (type) {
    case LLMProviderType::ollama:
        return u"Local (Ollama)"_s;
    case LLMProviderType::gemini:
        return u"Cloud (Gemini)"_s;
    }
    return {};
}

} // namespace qm
