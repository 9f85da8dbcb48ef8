#pragma once

namespace qm {

// The kind of model back end. The values matter: the categorisation run goes
// one message at a time for `ollama` and in parallel batches otherwise.
enum class LLMProviderType { ollama = 0, gemini = 1 };

} // namespace qm
