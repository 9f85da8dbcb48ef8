#include "services/llm/GeminiError.h"

#include "platform/HttpFailureText.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QString describe(GeminiError::Code code, int statusCode, const QString& detail)
{
    using Code = GeminiError::Code;
    switch (code) {
    case Code::httpError:
        return HttpFailureText::reason(u"Gemini", statusCode);
    case Code::invalidInput:
        return u"Invalid input: "_s + detail;
    case Code::invalidURL:
        return u"Invalid Gemini API URL"_s;
    case Code::invalidResponse:
        return u"Invalid response from Gemini API"_s;
    case Code::invalidJSONResponse:
        return u"Could not parse JSON response from Gemini"_s;
    case Code::invalidResponseStructure:
        return u"Unexpected response structure from Gemini"_s;
    case Code::invalidAPIKey:
        return u"Invalid Gemini API key. Please check your API key in Settings → LLM."_s;
    case Code::rateLimitExceeded:
        return u"Gemini API rate limit exceeded. Please wait a moment and try again, or enable billing in Google AI Studio for higher limits."_s;
    case Code::serverError:
        return u"Gemini server error. Please try again in a moment."_s;
    }
    return {};
}

} // namespace

GeminiError::GeminiError(Code code)
    : GeminiError(code, 0, {})
{
}

GeminiError::GeminiError(Code code, int statusCode, QString detail)
    : Error(QString::fromUtf16(errorDomain), int(code), describe(code, statusCode, detail))
    , m_code(code)
    , m_statusCode(statusCode)
    , m_detail(std::move(detail))
{
}

QString GeminiError::invalidAPIKeyHere()
{
    return u"Invalid Gemini API key. Please check your API key."_s;
}

GeminiError GeminiError::httpError(int statusCode)
{
    return {Code::httpError, statusCode, {}};
}

GeminiError GeminiError::invalidInput(const QString& text)
{
    return {Code::invalidInput, 0, text};
}

} // namespace qm
