#pragma once

#include "core/EnumTable.h"

namespace qm {

// How an account's older mail is imported: progressively in chunks, or over a
// range the user picks. Written as its raw text, the case name.
enum class ImportMode { smart, manual };

template <>
struct EnumTraits<ImportMode>
{
    static constexpr std::array entries{
        EnumEntry<ImportMode>{ImportMode::smart, u"smart"},
        EnumEntry<ImportMode>{ImportMode::manual, u"manual"},
    };
};

} // namespace qm
