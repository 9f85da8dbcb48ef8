#include "services/llm/TokenUsage.h"

#include "core/JsonCoding.h"

namespace qm {

namespace {

constexpr double promptDollarsPerMillion = 0.075;
constexpr double completionDollarsPerMillion = 0.3;

std::optional<qint64> count(const QJsonObject& metadata, QStringView key)
{
    return json::wholeNumber(metadata.value(key));
}

} // namespace

TokenUsage TokenUsage::fromUsageMetadata(const QJsonObject& metadata)
{
    TokenUsage usage;
    usage.promptTokens = count(metadata, u"promptTokenCount").value_or(0);
    usage.completionTokens = count(metadata, u"candidatesTokenCount").value_or(0);
    usage.totalTokens = count(metadata, u"totalTokenCount").value_or(usage.promptTokens + usage.completionTokens);
    return usage;
}

double TokenUsage::estimatedCost() const
{
    return double(promptTokens) / 1'000'000.0 * promptDollarsPerMillion
           + double(completionTokens) / 1'000'000.0 * completionDollarsPerMillion;
}

QJsonObject TokenUsage::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"promptTokens", promptTokens)
        .set(u"completionTokens", completionTokens)
        .set(u"totalTokens", totalTokens)
        .object();
}

TokenUsage TokenUsage::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    return {r.integer(u"promptTokens"), r.integer(u"completionTokens"), r.integer(u"totalTokens")};
}

} // namespace qm
