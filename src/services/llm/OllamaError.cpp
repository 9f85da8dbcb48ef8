#include "services/llm/OllamaError.h"

using namespace Qt::StringLiterals;

namespace qm {

OllamaError::OllamaError(int code, QString description, std::optional<QString> suggestion)
    : Error(QString::fromUtf16(errorDomain), code, std::move(description))
    , m_suggestion(std::move(suggestion))
{
}

OllamaError OllamaError::modelNotInstalled(const QString& model)
{
    OllamaError error(-1, modelNotInstalledText(model, u"in Settings → LLM"_s));
    error.m_missingModel = model;
    return error;
}

QString OllamaError::modelNotInstalledText(const QString& model, const QString& where)
{
    return u"The model “%1” is not installed in Ollama. Download it in a terminal with “ollama pull %1”, or choose "
           u"an installed model %2."_s.arg(model, where);
}

} // namespace qm
