/*
 * Converts the background-sync settings to and from JSON. Loading runs from raw bytes through
 * decodeOrDefault to fromJson, which throws at the first bad key, and the throw is turned into a
 * full set of defaults. Only presence, type and integer range are checked, not whether a value
 * makes sense.
 */
#include "services/sync/BackgroundSyncConfig.h"

#include "core/JsonCoding.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The check comes before the cast because the reader yields 64 bits: 3000000000 throws wrongType
// instead of wrapping to a negative number.
int intValue(const JsonReader& reader, QStringView key)
{
    const qint64 value = reader.integer(key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw JsonDecodeError(JsonDecodeError::Code::wrongType, key.toString());
    return int(value);
}

} // namespace

// Writes every key that fromJson requires. A key added to both makes settings saved without it
// fail to decode, and so reset to the defaults.
QJsonObject BackgroundSyncConfig::toJson() const
{
    return QJsonObject{
        {u"incrementalIntervalSeconds"_s, incrementalIntervalSeconds},
        {u"fullReconciliationIntervalSeconds"_s, fullReconciliationIntervalSeconds},
        {u"deepSyncIntervalSeconds"_s, deepSyncIntervalSeconds},
        {u"minBatteryPercent"_s, minBatteryPercent},
        {u"maxCpuPercent"_s, maxCpuPercent},
        {u"maxMemoryPercent"_s, maxMemoryPercent},
        {u"checkOllamaAvailability"_s, checkOllamaAvailability},
        {u"maxConcurrentOllamaRequests"_s, maxConcurrentOllamaRequests},
        {u"deferIfOllamaActive"_s, deferIfOllamaActive},
        {u"recentStatusCheckBatchSize"_s, recentStatusCheckBatchSize},
        {u"historicalWindowCheckBatchSize"_s, historicalWindowCheckBatchSize},
        {u"historicalWindowDays"_s, historicalWindowDays},
        {u"isEnabled"_s, isEnabled},
    };
}

BackgroundSyncConfig BackgroundSyncConfig::fromJson(const QJsonObject& object)
{
    const JsonReader reader(object);
    BackgroundSyncConfig config;
    config.incrementalIntervalSeconds = intValue(reader, u"incrementalIntervalSeconds");
    config.fullReconciliationIntervalSeconds = intValue(reader, u"fullReconciliationIntervalSeconds");
    config.deepSyncIntervalSeconds = intValue(reader, u"deepSyncIntervalSeconds");
    config.minBatteryPercent = intValue(reader, u"minBatteryPercent");
    config.maxCpuPercent = reader.number(u"maxCpuPercent");
    config.maxMemoryPercent = reader.number(u"maxMemoryPercent");
    config.checkOllamaAvailability = reader.boolean(u"checkOllamaAvailability");
    config.maxConcurrentOllamaRequests = intValue(reader, u"maxConcurrentOllamaRequests");
    config.deferIfOllamaActive = reader.boolean(u"deferIfOllamaActive");
    config.recentStatusCheckBatchSize = intValue(reader, u"recentStatusCheckBatchSize");
    config.historicalWindowCheckBatchSize = intValue(reader, u"historicalWindowCheckBatchSize");
    config.historicalWindowDays = intValue(reader, u"historicalWindowDays");
    config.isEnabled = reader.boolean(u"isEnabled");
    return config;
}

// Never passes a JsonDecodeError on, so a caller gets a usable configuration whatever text was
// stored.
BackgroundSyncConfig BackgroundSyncConfig::decodeOrDefault(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    try {
        return fromJson(JsonReader::parseObject(bytes));
    } catch (const JsonDecodeError&) {
        // fromJson fills a local object, so the values read before the bad key are dropped with
        // it.
        return {};
    }
}

} // namespace qm
