#pragma once

#include "core/EnumTable.h"

#include <QString>

namespace qm {

// How the task lists are ordered. Stored as its raw text, the case name.
enum class TaskSortOrder { priorityFirst, newestFirst, oldestFirst, dueDate, senderAZ, senderZA, subjectAZ, subjectZA };

template <>
struct EnumTraits<TaskSortOrder>
{
    static constexpr std::array entries{
        EnumEntry<TaskSortOrder>{TaskSortOrder::priorityFirst, u"priorityFirst"},
        EnumEntry<TaskSortOrder>{TaskSortOrder::newestFirst, u"newestFirst"},
        EnumEntry<TaskSortOrder>{TaskSortOrder::oldestFirst, u"oldestFirst"},
        EnumEntry<TaskSortOrder>{TaskSortOrder::dueDate, u"dueDate"},
        EnumEntry<TaskSortOrder>{TaskSortOrder::senderAZ, u"senderAZ"},
        EnumEntry<TaskSortOrder>{TaskSortOrder::senderZA, u"senderZA"},
        EnumEntry<TaskSortOrder>{TaskSortOrder::subjectAZ, u"subjectAZ"},
        EnumEntry<TaskSortOrder>{TaskSortOrder::subjectZA, u"subjectZA"},
    };
};

// The name in the sort menu: "Priority", "Newest First", ... "Subject Z-A".
[[nodiscard]] QString displayName(TaskSortOrder order);

} // namespace qm
