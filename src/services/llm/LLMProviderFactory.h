#pragma once

#include "core/EnumTable.h"

#include <QString>

namespace qm::LLMProviderFactory {

// The user's stored choice of model back end, kept as its raw text. There is
// no fallback case: any other text does not decode.
enum class ProviderType { ollama, gemini };

// "Local (Ollama)" or "Cloud (Gemini)".
[[nodiscard]] QString displayName(ProviderType type);

} // namespace qm::LLMProviderFactory

template <>
struct qm::EnumTraits<qm::LLMProviderFactory::ProviderType>
{
    static constexpr std::array entries{
        EnumEntry<LLMProviderFactory::ProviderType>{LLMProviderFactory::ProviderType::ollama, u"ollama"},
        EnumEntry<LLMProviderFactory::ProviderType>{LLMProviderFactory::ProviderType::gemini, u"gemini"},
    };
};
