#pragma once

namespace qm {

// Why the machine may not do background mail work now. The reading is the
// measured percentage behind the reason, for log lines only.
struct SyncBlockReason
{
    enum class Kind { noNetwork, batteryLow, cpuHigh, memoryHigh, ollamaNotRunning, ollamaNotResponsive };

    Kind kind = Kind::noNetwork;
    double reading = 0;

    friend bool operator==(const SyncBlockReason&, const SyncBlockReason&) = default;
};

} // namespace qm
