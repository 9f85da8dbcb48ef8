#include "models/TaskPriority.h"

namespace qm {

std::optional<TaskPriority> taskPriorityFromRawValue(qint64 value)
{
    if (value < 0 || value >= qint64(allTaskPriorities.size()))
        return std::nullopt;
    return TaskPriority(value);
}

QString displayName(TaskPriority priority)
{
    return enumDisplayName(priority);
}

QString icon(TaskPriority priority)
{
    return enumIcon(priority);
}

NamedColor color(TaskPriority priority)
{
    return enumColor(priority);
}

} // namespace qm
