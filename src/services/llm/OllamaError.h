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

    [[nodiscard]] const std::optional<QString>& suggestion() const { return m_suggestion; }

private:
    std::optional<QString> m_suggestion;
};

} // namespace qm
