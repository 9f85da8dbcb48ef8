#pragma once

#include "services/llm/TokenUsage.h"

namespace qm {

// Running token totals of one Gemini client, in memory only. The totals are
// always prompt plus completion, whatever total a reply reported.
class TokenUsageTracker
{
public:
    [[nodiscard]] const TokenUsage& totalUsage() const { return m_totalUsage; }
    [[nodiscard]] const TokenUsage& sessionUsage() const { return m_sessionUsage; }

    void record(const TokenUsage& usage);

private:
    TokenUsage m_totalUsage;
    TokenUsage m_sessionUsage;
};

} // namespace qm
