#pragma once

#include "core/EnumTable.h"

namespace qm {

// The user's standing answer to whether dismissing a detected task as "not a
// task" should teach the model (record a negative action example).
enum class TaskDismissLearning { alwaysLearn, neverLearn, askEveryTime };

template <>
struct EnumTraits<TaskDismissLearning>
{
    static constexpr std::array entries{
        EnumEntry<TaskDismissLearning>{TaskDismissLearning::alwaysLearn, u"alwaysLearn"},
        EnumEntry<TaskDismissLearning>{TaskDismissLearning::neverLearn, u"neverLearn"},
        EnumEntry<TaskDismissLearning>{TaskDismissLearning::askEveryTime, u"askEveryTime"},
    };
};

} // namespace qm
