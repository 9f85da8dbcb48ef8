#include "services/sync/SkipReason.h"

namespace qm {

QString shortText(SkipReason reason)
{
    const auto& entries = EnumTraits<SkipReason>::entries;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [reason](const SkipReasonEntry& entry) { return entry.value == reason; });
    return it == entries.end() ? QString() : it->shortText.toString();
}

SkipReason skipReasonFor(const SyncBlockReason& reason)
{
    using Kind = SyncBlockReason::Kind;
    switch (reason.kind) {
    case Kind::noNetwork:
        return SkipReason::noNetwork;
    case Kind::batteryLow:
        return SkipReason::batteryLow;
    case Kind::cpuHigh:
        return SkipReason::cpuHigh;
    case Kind::memoryHigh:
        return SkipReason::memoryHigh;
    case Kind::ollamaNotRunning:
        return SkipReason::ollamaNotRunning;
    case Kind::ollamaNotResponsive:
        return SkipReason::ollamaNotResponsive;
    }
    return SkipReason::noNetwork;
}

} // namespace qm
