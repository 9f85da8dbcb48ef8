#pragma once

#include <QtGlobal>

namespace qm {

// The class of a machine by its physical memory in decimal bytes: a full
// local model, a light one, or too little memory for either.
enum class RAMSetupType { full, light, insufficient };

[[nodiscard]] constexpr RAMSetupType ramSetupType(quint64 totalRAM)
{
    if (totalRAM >= 16'000'000'000ULL)
        return RAMSetupType::full;
    if (totalRAM >= 8'000'000'000ULL)
        return RAMSetupType::light;
    return RAMSetupType::insufficient;
}

} // namespace qm
