#pragma once

#include "platform/SyncBlockReason.h"

#include <QString>

#include <optional>

namespace qm {

class NetworkMonitor;

// Whether the machine is fit for background mail work now: the network, the
// power supply, the processor load, the memory use and, with a local model,
// a running Ollama process. Every answer samples afresh from the kernel's
// files under one root ("/" for the machine; a fixture tree in tests). A
// probe that cannot read its files falls back to an answer that lets work go
// on. Main thread only: the network flag lives there, and the probes are a
// few small file reads.
class SystemStateMonitor
{
public:
    // The limits a gate compares with; see BackgroundSyncConfig.
    struct Limits
    {
        int minBatteryPercent = 20;
        double maxCpuPercent = 70.0;
        double maxMemoryPercent = 80.0;
        bool checkOllamaAvailability = true;
    };

    struct BatteryInfo
    {
        bool isPluggedIn = true;
        int batteryPercent = 100;
        friend bool operator==(const BatteryInfo&, const BatteryInfo&) = default;
    };

    struct MemoryInfo
    {
        qint64 totalMB = 16384;
        qint64 availableMB = 8192;
        [[nodiscard]] double usePercent() const;
        friend bool operator==(const MemoryInfo&, const MemoryInfo&) = default;
    };

    // Takes the first processor reading, so that the first load asked for
    // covers the time since construction.
    explicit SystemStateMonitor(NetworkMonitor& network, QString root = QStringLiteral("/"));

    // The first reason that forbids a sync step, tested in the order network,
    // battery, processor, memory, Ollama process (only with `usesLocalOllama`
    // and the Ollama check on); none when work may go on. Logged at debug.
    [[nodiscard]] std::optional<SyncBlockReason> getSyncBlockReason(bool usesLocalOllama, const Limits& limits);
    // The milder test for small network jobs: network, battery, load and
    // memory, without the model. False at once without network.
    [[nodiscard]] bool shouldAllowLightweightNetworkOperation(const Limits& limits);
    [[nodiscard]] bool isNetworkAvailable() const;

    // Plugged in when a mains supply is online or a battery is not
    // discharging; the percent of the last battery that tells one. No
    // supply at all: plugged in at 100.
    [[nodiscard]] BatteryInfo getBatteryInfo() const;
    // The busy share of the processor ticks since the previous reading, in
    // percent; 0 when the counters cannot be read or did not move.
    [[nodiscard]] double getSystemCpuUsage();
    // From MemTotal and MemAvailable; 16384 and 8192 when unreadable.
    [[nodiscard]] MemoryInfo getMemoryInfo() const;
    // Whether a process whose name contains `name` (any letter case) runs.
    [[nodiscard]] bool isProcessRunning(const QString& name) const;

private:
    struct CpuTicks
    {
        quint64 busy = 0;
        quint64 total = 0;
    };

    [[nodiscard]] std::optional<CpuTicks> readCpuTicks() const;
    [[nodiscard]] QString path(const QString& relative) const;

    NetworkMonitor& m_network;
    QString m_root;
    std::optional<CpuTicks> m_lastTicks;
};

} // namespace qm
