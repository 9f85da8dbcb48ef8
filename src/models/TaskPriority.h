#pragma once

#include "models/NamedColor.h"

#include <array>
#include <optional>

namespace qm {

// Five priority levels; the raw value (0 to 4) is at once the JSON form, the
// stored code and the rank the sort orders compare.
enum class TaskPriority { none = 0, low = 1, medium = 2, high = 3, urgent = 4 };

inline constexpr std::array allTaskPriorities{TaskPriority::none, TaskPriority::low, TaskPriority::medium,
                                              TaskPriority::high, TaskPriority::urgent};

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
