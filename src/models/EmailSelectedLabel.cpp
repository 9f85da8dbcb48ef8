#include "models/EmailSelectedLabel.h"

#include "models/RecordHash.h"

namespace qm {

std::optional<SecondaryLabel> EmailSelectedLabel::predefinedLabel() const
{
    if (const auto* label = std::get_if<SecondaryLabel>(&m_value))
        return *label;
    return std::nullopt;
}

std::optional<QUuid> EmailSelectedLabel::customLabelId() const
{
    if (const auto* id = std::get_if<QUuid>(&m_value))
        return *id;
    return std::nullopt;
}

size_t qHash(const EmailSelectedLabel& selected, size_t seed)
{
    // The case number first, then the carried value.
    if (const auto label = selected.predefinedLabel())
        return hashFields(seed, 0, *label);
    return hashFields(seed, 1, *selected.customLabelId());
}

} // namespace qm
