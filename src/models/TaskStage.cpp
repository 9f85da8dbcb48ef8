#include "models/TaskStage.h"

namespace qm {

using namespace Qt::StringLiterals;

std::optional<TaskStage> taskStageFromIntValue(qint64 value)
{
    if (value < 0 || value >= qint64(EnumTraits<TaskStage>::entries.size()))
        return std::nullopt;
    return TaskStage(value);
}

QString displayName(TaskStage stage)
{
    switch (stage) {
    case TaskStage::inbox: return u"Inbox"_s;
    case TaskStage::next: return u"Next"_s;
    case TaskStage::waiting: return u"Waiting"_s;
    case TaskStage::someday: return u"Someday"_s;
    case TaskStage::done: return u"Done"_s;
    }
    return {};
}

QString icon(TaskStage stage)
{
    switch (stage) {
    case TaskStage::inbox: return u"tray"_s;
    case TaskStage::next: return u"arrow.right.circle"_s;
    case TaskStage::waiting: return u"clock"_s;
    case TaskStage::someday: return u"calendar"_s;
    case TaskStage::done: return u"checkmark.circle"_s;
    }
    return {};
}

NamedColor color(TaskStage stage)
{
    switch (stage) {
    case TaskStage::inbox: return NamedColor::blue;
    case TaskStage::next: return NamedColor::orange;
    case TaskStage::waiting: return NamedColor::purple;
    case TaskStage::someday: return NamedColor::gray;
    case TaskStage::done: return NamedColor::green;
    }
    return NamedColor::gray;
}

} // namespace qm
