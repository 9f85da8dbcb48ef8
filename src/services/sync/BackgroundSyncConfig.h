#pragma once

#include "platform/SystemStateMonitor.h"

#include <QJsonObject>

namespace qm {

// The user's background-sync settings, kept under "backgroundSyncConfig".
// Decoding is all or nothing: every one of the thirteen keys must be there
// with its type, so a value written by another version falls back to the
// defaults as a whole rather than mixing the two.
struct BackgroundSyncConfig
{
    static constexpr QStringView settingsKey = u"backgroundSyncConfig";

    int incrementalIntervalSeconds = 300;
    int fullReconciliationIntervalSeconds = 3600;
    int deepSyncIntervalSeconds = 86400;
    int minBatteryPercent = 20;
    double maxCpuPercent = 70.0;
    double maxMemoryPercent = 80.0;
    bool checkOllamaAvailability = true;
    // Kept and edited in the settings; no sync decision reads them.
    int maxConcurrentOllamaRequests = 2;
    bool deferIfOllamaActive = true;
    int recentStatusCheckBatchSize = 50;
    int historicalWindowCheckBatchSize = 500;
    int historicalWindowDays = 30;
    bool isEnabled = true;

    // The limits the machine-state gates compare with.
    [[nodiscard]] SystemStateMonitor::Limits machineLimits() const
    {
        return {minBatteryPercent, maxCpuPercent, maxMemoryPercent, checkOllamaAvailability};
    }

    [[nodiscard]] QJsonObject toJson() const;
    // Throws JsonDecodeError on a missing or mistyped key.
    [[nodiscard]] static BackgroundSyncConfig fromJson(const QJsonObject& object);
    // The stored configuration; the defaults when the bytes are absent,
    // empty or do not decode.
    [[nodiscard]] static BackgroundSyncConfig decodeOrDefault(const QByteArray& bytes);

    friend bool operator==(const BackgroundSyncConfig&, const BackgroundSyncConfig&) = default;
};

} // namespace qm
