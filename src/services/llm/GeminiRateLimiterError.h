#pragma once

#include "core/Error.h"

namespace qm {

// The request pacing gave up: the window stayed full too long, or too many
// HTTP 429 answers came in a row.
class GeminiRateLimiterError : public Error
{
public:
    static constexpr auto errorDomain = u"GeminiRateLimiterError";

    enum class Case { rateLimitExceeded, maxRetriesExceeded };

    explicit GeminiRateLimiterError(Case kind);

    [[nodiscard]] Case kind() const { return m_case; }

private:
    Case m_case;
};

} // namespace qm
