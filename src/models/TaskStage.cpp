#include "models/TaskStage.h"

namespace qm {

std::optional<TaskStage> taskStageFromIntValue(qint64 value)
{
    if (value < 0 || value >= qint64(EnumTraits<TaskStage>::entries.size()))
        return std::nullopt;
    return TaskStage(value);
}

QString displayName(TaskStage stage)
{
    return enumDisplayName(stage);
}

QString icon(TaskStage stage)
{
    return enumIcon(stage);
}

NamedColor color(TaskStage stage)
{
    return enumColor(stage);
}

} // namespace qm
