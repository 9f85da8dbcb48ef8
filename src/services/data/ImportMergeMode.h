#pragma once

#include "core/EnumTable.h"

namespace qm {

// How an imported export document meets the current configuration: in its
// place, or merged into it. The texts are those of the log.
enum class ImportMergeMode { replace, merge };

template <>
struct EnumTraits<ImportMergeMode>
{
    static constexpr std::array entries{
        EnumEntry<ImportMergeMode>{ImportMergeMode::replace, u"replace"},
        EnumEntry<ImportMergeMode>{ImportMergeMode::merge, u"merge"},
    };
};

} // namespace qm
