#include "services/llm/TokenUsageTracker.h"

namespace qm {

namespace {

void add(TokenUsage& total, const TokenUsage& usage)
{
    total.promptTokens += usage.promptTokens;
    total.completionTokens += usage.completionTokens;
    total.totalTokens = total.promptTokens + total.completionTokens;
}

} // namespace

void TokenUsageTracker::record(const TokenUsage& usage)
{
    add(m_totalUsage, usage);
    add(m_sessionUsage, usage);
}

} // namespace qm
