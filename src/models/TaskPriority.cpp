#include "models/TaskPriority.h"

namespace qm {

using namespace Qt::StringLiterals;

std::optional<TaskPriority> taskPriorityFromRawValue(qint64 value)
{
    if (value < 0 || value >= qint64(allTaskPriorities.size()))
        return std::nullopt;
    return TaskPriority(value);
}

QString displayName(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::none: return u"None"_s;
    case TaskPriority::low: return u"Low"_s;
    case TaskPriority::medium: return u"Medium"_s;
    case TaskPriority::high: return u"High"_s;
    case TaskPriority::urgent: return u"Urgent"_s;
    }
    return {};
}

QString icon(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::none: return u"minus"_s;
    case TaskPriority::low: return u"arrow.down"_s;
    case TaskPriority::medium: return u"equal"_s;
    case TaskPriority::high: return u"arrow.up"_s;
    case TaskPriority::urgent: return u"exclamationmark.2"_s;
    }
    return {};
}

NamedColor color(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::none: return NamedColor::gray;
    case TaskPriority::low: return NamedColor::green;
    case TaskPriority::medium: return NamedColor::blue;
    case TaskPriority::high: return NamedColor::orange;
    case TaskPriority::urgent: return NamedColor::red;
    }
    return NamedColor::gray;
}

} // namespace qm
