#include "services/llm/GeminiRateLimiterError.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QString describe(GeminiRateLimiterError::Case kind)
{
    switch (kind) {
    case GeminiRateLimiterError::Case::rateLimitExceeded:
        return u"Gemini API rate limit exceeded. Please wait a moment before trying again."_s;
    case GeminiRateLimiterError::Case::maxRetriesExceeded:
        return u"Maximum retry attempts exceeded. The Gemini API may be temporarily unavailable. Try again later or check your API key and billing status in Google AI Studio."_s;
    }
    return {};
}

} // namespace

GeminiRateLimiterError::GeminiRateLimiterError(Case kind)
    : Error(QString::fromUtf16(errorDomain), int(kind), describe(kind))
    , m_case(kind)
{
}

} // namespace qm
