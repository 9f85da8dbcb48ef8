#include "services/llm/GeminiError.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QString describe(GeminiError::Case kind, int statusCode, const QString& detail)
{
    using Case = GeminiError::Case;
    switch (kind) {
    case Case::httpError:
        return u"Gemini API error (HTTP %1)"_s.arg(statusCode);
    case Case::invalidInput:
        return u"Invalid input: "_s + detail;
    case Case::invalidURL:
        return u"Invalid Gemini API URL"_s;
    case Case::invalidResponse:
        return u"Invalid response from Gemini API"_s;
    case Case::invalidJSONResponse:
        return u"Could not parse JSON response from Gemini"_s;
    case Case::invalidResponseStructure:
        return u"Unexpected response structure from Gemini"_s;
    case Case::invalidAPIKey:
        return u"Invalid Gemini API key. Please check your API key in Settings → LLM Configuration."_s;
    case Case::rateLimitExceeded:
        return u"Gemini API rate limit exceeded. Please wait a moment and try again, or enable billing in Google AI Studio for higher limits."_s;
    case Case::serverError:
        return u"Gemini server error. Please try again in a moment."_s;
    }
    return {};
}

} // namespace

GeminiError::GeminiError(Case kind)
    : GeminiError(kind, 0, {})
{
}

GeminiError::GeminiError(Case kind, int statusCode, QString detail)
    : Error(QString::fromUtf16(errorDomain), int(kind), describe(kind, statusCode, detail))
    , m_case(kind)
    , m_statusCode(statusCode)
    , m_detail(std::move(detail))
{
}

GeminiError GeminiError::httpError(int statusCode)
{
    return {Case::httpError, statusCode, {}};
}

GeminiError GeminiError::invalidInput(const QString& text)
{
    return {Case::invalidInput, 0, text};
}

} // namespace qm
