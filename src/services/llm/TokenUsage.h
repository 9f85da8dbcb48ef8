#pragma once

#include "core/DateCoding.h"

#include <QJsonObject>

namespace qm {

// The token counts of one Gemini reply (or running totals of many).
struct TokenUsage
{
    qint64 promptTokens = 0;
    qint64 completionTokens = 0;
    qint64 totalTokens = 0;

    // From a reply's "usageMetadata": "promptTokenCount", "candidatesTokenCount"
    // and "totalTokenCount", each 0 when missing or not a whole number; the
    // total, when missing, is the sum of the other two. Never fails.
    [[nodiscard]] static TokenUsage fromUsageMetadata(const QJsonObject& metadata);

    // US dollars: 0.075 per million prompt tokens and 0.30 per million
    // completion tokens; the total does not enter.
    [[nodiscard]] double estimatedCost() const;

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // All three keys are required; throws JsonDecodeError.
    [[nodiscard]] static TokenUsage fromJson(const QJsonObject& object,
                                             DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};

} // namespace qm
