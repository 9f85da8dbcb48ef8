#pragma once

#include "core/EnumTable.h"
#include "models/NamedColor.h"

#include <optional>

namespace qm {

// The five stages of the task board, in board order. The raw text is the
// JSON form; the store keeps the stage's position (0 to 4) instead.
enum class TaskStage { inbox, next, waiting, someday, done };

template <>
struct EnumTraits<TaskStage>
{
    static constexpr std::array entries{
        EnumEntry<TaskStage>{TaskStage::inbox, u"inbox"},
        EnumEntry<TaskStage>{TaskStage::next, u"next"},
        EnumEntry<TaskStage>{TaskStage::waiting, u"waiting"},
        EnumEntry<TaskStage>{TaskStage::someday, u"someday"},
        EnumEntry<TaskStage>{TaskStage::done, u"done"},
    };
};

// The stored code: the stage's position.
[[nodiscard]] constexpr int intValue(TaskStage stage)
{
    return int(stage);
}

// The stage at a stored position; none for anything outside 0 to 4.
[[nodiscard]] std::optional<TaskStage> taskStageFromIntValue(qint64 value);

[[nodiscard]] QString displayName(TaskStage stage);
// The name of the stage's symbol image.
[[nodiscard]] QString icon(TaskStage stage);
[[nodiscard]] NamedColor color(TaskStage stage);

} // namespace qm
