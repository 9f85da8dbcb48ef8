#include "services/llm/GeminiLLMProvider.h"

namespace qm {

using namespace Qt::StringLiterals;

GeminiLLMProvider::GeminiLLMProvider(std::unique_ptr<GeminiService> geminiService)
    : m_geminiService(std::move(geminiService))
{
}

QString GeminiLLMProvider::name() const
{
    return u"Gemini (2.5 Flash)"_s;
}

QCoro::Task<bool> GeminiLLMProvider::checkStatus(CancelToken cancel)
{
    return m_geminiService->validateAPIKey(std::move(cancel));
}

QCoro::Task<CategorizationResult> GeminiLLMProvider::categorizeEmail(CategorizationRequest request, CancelToken cancel)
{
    return m_geminiService->categorizeEmail(std::move(request), std::move(cancel));
}

std::optional<int> GeminiLLMProvider::requestsPerMinuteLimit() const
{
    return GeminiRateLimiter::maxRequestsPerMinute;
}

qint64 GeminiLLMProvider::rateLimitedReplies() const
{
    return m_geminiService->rateLimiter().rateLimitedReplies();
}

} // namespace qm
