#include "services/llm/OllamaError.h"

namespace qm {

OllamaError::OllamaError(int code, QString description, std::optional<QString> suggestion)
    : Error(QString::fromUtf16(errorDomain), code, std::move(description))
    , m_suggestion(std::move(suggestion))
{
}

} // namespace qm
