#pragma once

#include "models/EnumTraits.h"

#include <optional>

namespace qm {

// The five stages of the task board, in board order. The raw text is the
// JSON form; the store keeps the stage's position (0 to 4) instead.
enum class TaskStage { inbox, next, waiting, someday, done };

template <>
struct EnumTraits<TaskStage>
{
    using Entry = PresentedEnumEntry<TaskStage>;
    static constexpr std::array entries{
        Entry{TaskStage::inbox, u"inbox", u"Inbox", u"tray", NamedColor::blue},
        Entry{TaskStage::next, u"next", u"Next", u"arrow.right.circle", NamedColor::orange},
        Entry{TaskStage::waiting, u"waiting", u"Waiting", u"clock", NamedColor::purple},
        Entry{TaskStage::someday, u"someday", u"Someday", u"calendar", NamedColor::gray},
        Entry{TaskStage::done, u"done", u"Done", u"checkmark.circle", NamedColor::green},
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
