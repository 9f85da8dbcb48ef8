#include "services/llm/GeminiRateLimiterError.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QString describe(GeminiRateLimiterError::Code code)
{
    switch (code) {
    case GeminiRateLimiterError::Code::rateLimitExceeded:
        return u"Gemini API rate limit exceeded. Please wait a moment before trying again."_s;
    case GeminiRateLimiterError::Code::maxRetriesExceeded:
        return u"Maximum retry attempts exceeded. The Gemini API may be temporarily unavailable. Try again later or check your API key and billing status in Google AI Studio."_s;
    }
    return {};
}

} // namespace

GeminiRateLimiterError::GeminiRateLimiterError(Code code)
    : Error(QString::fromUtf16(errorDomain), int(code), describe(code))
    , m_code(code)
{
}

} // namespace qm
