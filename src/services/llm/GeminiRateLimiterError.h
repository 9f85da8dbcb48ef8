#pragma once

#include "core/Error.h"

namespace qm {

// The request pacing gave up: the window stayed full too long, or too many
// HTTP 429 answers came in a row.
class GeminiRateLimiterError : public Error
{
public:
    static constexpr auto errorDomain = u"GeminiRateLimiterError";

    enum class Code { rateLimitExceeded, maxRetriesExceeded };

    explicit GeminiRateLimiterError(Code code);

    [[nodiscard]] Code code() const { return m_code; }

private:
    Code m_code;
};

} // namespace qm
