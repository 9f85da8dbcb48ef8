#pragma once

#include <QString>

namespace qm {

// The language-model set-up chosen during the first run.
struct LLMSetupOption
{
    enum class Kind {
        // A local Ollama model, by `model`.
        local,
        // A cloud service or a remote Ollama server instead.
        customAPI,
        // Set up later.
        skipForNow
    };

    Kind kind = Kind::skipForNow;
    // Only for `local`.
    QString model;

    [[nodiscard]] static LLMSetupOption local(const QString& model) { return {Kind::local, model}; }
    [[nodiscard]] static LLMSetupOption customAPI() { return {Kind::customAPI, {}}; }
    [[nodiscard]] static LLMSetupOption skipForNow() { return {Kind::skipForNow, {}}; }

    friend bool operator==(const LLMSetupOption&, const LLMSetupOption&) = default;
};

} // namespace qm
