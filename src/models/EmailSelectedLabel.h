#pragma once

#include "models/SecondaryLabel.h"

#include <QUuid>

#include <optional>
#include <variant>

namespace qm {

// The label chosen in the sidebar: one of the predefined secondary labels or
// one of the user's own labels (by its id). A predefined choice never equals
// a custom one.
class EmailSelectedLabel
{
public:
    [[nodiscard]] static EmailSelectedLabel predefined(SecondaryLabel label) { return EmailSelectedLabel(label); }
    [[nodiscard]] static EmailSelectedLabel custom(const QUuid& customLabelId)
    {
        return EmailSelectedLabel(customLabelId);
    }

    [[nodiscard]] bool isPredefined() const { return std::holds_alternative<SecondaryLabel>(m_value); }
    // The label of a predefined choice; none for a custom one.
    [[nodiscard]] std::optional<SecondaryLabel> predefinedLabel() const;
    // The id of a custom choice; none for a predefined one.
    [[nodiscard]] std::optional<QUuid> customLabelId() const;

    friend bool operator==(const EmailSelectedLabel&, const EmailSelectedLabel&) = default;

private:
    explicit EmailSelectedLabel(std::variant<SecondaryLabel, QUuid> value)
        : m_value(value)
    {
    }

    std::variant<SecondaryLabel, QUuid> m_value;
};

[[nodiscard]] size_t qHash(const EmailSelectedLabel& selected, size_t seed = 0);

} // namespace qm
