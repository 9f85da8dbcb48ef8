#pragma once

#include "models/EnumTraits.h"

#include <optional>

namespace qm {

// Five priority levels; the raw value (0 to 4) is at once the JSON form, the
// stored code and the rank the sort orders compare.
enum class TaskPriority { none = 0, low = 1, medium = 2, high = 3, urgent = 4 };

// The raw text is only the case's name: the JSON and stored form stays the raw value.
template <>
struct EnumTraits<TaskPriority>
{
    using Entry = PresentedEnumEntry<TaskPriority>;
    static constexpr std::array entries{
        Entry{TaskPriority::none, u"none", u"None", u"minus", NamedColor::gray},
        Entry{TaskPriority::low, u"low", u"Low", u"arrow.down", NamedColor::green},
        Entry{TaskPriority::medium, u"medium", u"Medium", u"equal", NamedColor::blue},
        Entry{TaskPriority::high, u"high", u"High", u"arrow.up", NamedColor::orange},
        Entry{TaskPriority::urgent, u"urgent", u"Urgent", u"exclamationmark.2", NamedColor::red},
    };
};

inline constexpr auto allTaskPriorities = allCases<TaskPriority>();

[[nodiscard]] constexpr int rawValue(TaskPriority priority)
{
    return int(priority);
}

// The priority with that raw value; none for anything outside 0 to 4.
[[nodiscard]] std::optional<TaskPriority> taskPriorityFromRawValue(qint64 value);

[[nodiscard]] QString displayName(TaskPriority priority);
// The name of the priority's symbol image.
[[nodiscard]] QString icon(TaskPriority priority);
[[nodiscard]] NamedColor color(TaskPriority priority);

} // namespace qm
