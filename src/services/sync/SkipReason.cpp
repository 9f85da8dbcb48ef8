#include "services/sync/SkipReason.h"

namespace qm {

QString shortText(SkipReason reason)
{
    const auto& entries = EnumTraits<SkipReason>::entries;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [reason](const SkipReasonEntry& entry) { return entry.value == reason; });
    return it == entries.end() ? QString() : it->shortText.toString();
}

} // namespace qm
