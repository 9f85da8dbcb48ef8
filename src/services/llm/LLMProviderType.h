#pragma once

#include "core/EnumTable.h"

#include <QString>

namespace qm {

// The kind of model back end. The values matter: the categorisation run goes
// one message at a time for `ollama` and in parallel batches otherwise. The
// user's stored choice keeps the raw text; there is no fallback case, so any
// other text does not decode.
enum class LLMProviderType { ollama = 0, gemini = 1 };

template <>
struct EnumTraits<LLMProviderType>
{
    static constexpr std::array entries{
        EnumEntry<LLMProviderType>{LLMProviderType::ollama, u"ollama"},
        EnumEntry<LLMProviderType>{LLMProviderType::gemini, u"gemini"},
    };
};

// "Local (Ollama)" or "Cloud (Gemini)".
[[nodiscard]] QString displayName(LLMProviderType type);

} // namespace qm
