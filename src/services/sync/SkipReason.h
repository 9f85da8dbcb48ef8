#pragma once

#include "core/EnumTable.h"
#include "platform/SyncBlockReason.h"

namespace qm {

// Why the background sync left an account out of a pass, in case order. The
// raw text is what log lines say; the short text is what the status bar says
// after "Sync paused: ".
enum class SkipReason {
    backoff,
    disabled,
    noNetwork,
    batteryLow,
    cpuHigh,
    memoryHigh,
    ollamaNotRunning,
    ollamaNotResponsive
};

struct SkipReasonEntry
{
    SkipReason value;
    QStringView text;
    QStringView shortText;
};

template <>
struct EnumTraits<SkipReason>
{
    static constexpr std::array entries{
        SkipReasonEntry{SkipReason::backoff, u"In error backoff period", u"error backoff"},
        SkipReasonEntry{SkipReason::disabled, u"Account sync disabled", u"disabled"},
        SkipReasonEntry{SkipReason::noNetwork, u"No network connection", u"no network"},
        SkipReasonEntry{SkipReason::batteryLow, u"Battery too low", u"battery low"},
        SkipReasonEntry{SkipReason::cpuHigh, u"CPU usage too high", u"high CPU usage"},
        SkipReasonEntry{SkipReason::memoryHigh, u"Memory usage too high", u"high memory usage"},
        SkipReasonEntry{SkipReason::ollamaNotRunning, u"Ollama not running", u"Ollama not running"},
        SkipReasonEntry{SkipReason::ollamaNotResponsive, u"Ollama not responding", u"Ollama not responding"},
    };
};

[[nodiscard]] QString shortText(SkipReason reason);

// The skip reason of the same name; the reading is dropped.
[[nodiscard]] SkipReason skipReasonFor(const SyncBlockReason& reason);

} // namespace qm
