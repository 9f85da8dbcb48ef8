#pragma once

#include "core/Clock.h"
#include "platform/SyncBlockReason.h"

#include <QString>

#include <chrono>
#include <optional>

namespace qm {

class NetworkMonitor;

// Whether the machine is fit for background mail work now: the network, the
// power supply, the processor load, the memory use and, with an Ollama
// server on this machine, a running Ollama process. Every answer samples
// afresh from the kernel's files under one root ("/" for the machine; a
// fixture tree in tests). A probe that cannot read its files falls back to
// an answer that lets work go on. Main thread only: the network flag lives
// there, and the probes are a few small file reads.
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

    // The shortest span a processor load is measured over: the gate is asked
    // once per account, and a load over the milliseconds between two
    // accounts is noise.
    static constexpr std::chrono::seconds loadInterval{1};

    // Takes the first processor reading, so that a load asked for an
    // interval later covers the time since construction.
    explicit SystemStateMonitor(NetworkMonitor& network, QString root = QStringLiteral("/"), Clock clock = {});

    // The first reason that forbids a sync step, tested in the order network,
    // battery, processor, memory, Ollama process; none when work may go on.
    // Logged at debug. `ollamaURL` is the Ollama server's address when the
    // model is Ollama's, none for another back end: the process is looked
    // for only when that address is on this machine and the Ollama check is
    // on, since a server elsewhere runs no process here.
    [[nodiscard]] std::optional<SyncBlockReason> getSyncBlockReason(const std::optional<QString>& ollamaURL,
                                                                    const Limits& limits);
    // The milder test for small network jobs: network, battery, load and
    // memory, without the model. False at once without network.
    [[nodiscard]] bool shouldAllowLightweightNetworkOperation(const Limits& limits);
    [[nodiscard]] bool isNetworkAvailable() const;

    // Plugged in when a mains supply is online or a battery is not
    // discharging; the percent of the last battery that tells one. No
    // supply at all: plugged in at 100.
    [[nodiscard]] BatteryInfo getBatteryInfo() const;
    // The busy share of the processor ticks, in percent, since a baseline
    // reading at least `loadInterval` old, whoever asked for it; the average
    // since boot while there is none yet. 0 when the counters cannot be read
    // or did not move.
    [[nodiscard]] double getSystemCpuUsage();
    // From MemTotal and MemAvailable; 16384 and 8192 when unreadable.
    [[nodiscard]] MemoryInfo getMemoryInfo() const;
    // Whether a process whose name contains `name` (any letter case) runs.
    [[nodiscard]] bool isProcessRunning(const QString& name) const;
    // Whether the server of `url` is this machine: a loopback name or address
    // (localhost, 127.0.0.0/8, ::1) or the unspecified address. An address
    // without a readable host counts as this machine.
    [[nodiscard]] static bool isOnThisMachine(const QString& url);

private:
    struct CpuTicks
    {
        quint64 busy = 0;
        quint64 total = 0;
    };

    struct CpuReading
    {
        CpuTicks ticks;
        QDateTime at;
    };

    [[nodiscard]] std::optional<CpuTicks> readCpuTicks() const;
    [[nodiscard]] std::optional<CpuReading> takeCpuReading() const;
    [[nodiscard]] static bool isIntervalOld(const CpuReading& reading, const QDateTime& now);
    [[nodiscard]] QString path(const QString& relative) const;

    NetworkMonitor& m_network;
    QString m_root;
    Clock m_clock;
    // What loads are measured against: a reading at least an interval old.
    std::optional<CpuReading> m_baseline;
    // The first reading after the baseline was set; it becomes the baseline
    // once it is an interval old, so the baseline stays between one and two
    // intervals (plus the gap between calls) behind.
    std::optional<CpuReading> m_nextBaseline;
};

} // namespace qm
