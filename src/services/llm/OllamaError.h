#pragma once

#include "core/Error.h"

#include <QString>

#include <optional>

namespace qm {

// A failure of the local Ollama server's interface: the HTTP status (or -1)
// as code and a readable description, sometimes with advice for the user.
class OllamaError : public Error
{
public:
    static constexpr auto errorDomain = u"OllamaError";

    OllamaError(int code, QString description, std::optional<QString> suggestion = std::nullopt);

    // The server has no model of this name: what is missing, and how to get
    // it or choose another in Settings → LLM.
    [[nodiscard]] static OllamaError modelNotInstalled(const QString& model);
    // Its words, naming `where` ("in Settings → LLM") the other model is chosen.
    [[nodiscard]] static QString modelNotInstalledText(const QString& model, const QString& where);

    [[nodiscard]] const std::optional<QString>& suggestion() const { return m_suggestion; }
    // The model the server does not have, for a failure that says so.
    [[nodiscard]] const std::optional<QString>& missingModel() const { return m_missingModel; }

private:
    std::optional<QString> m_suggestion;
    std::optional<QString> m_missingModel;
};

} // namespace qm
