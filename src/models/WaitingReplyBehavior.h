#pragma once

#include "core/EnumTable.h"

namespace qm {

// What should happen when the reply a waiting task awaits arrives. Kept and
// stored for the user; stored as its raw text, the case name.
enum class WaitingReplyBehavior { autoMoveToNext, badgeOnly, askEveryTime };

template <>
struct EnumTraits<WaitingReplyBehavior>
{
    static constexpr std::array entries{
        EnumEntry<WaitingReplyBehavior>{WaitingReplyBehavior::autoMoveToNext, u"autoMoveToNext"},
        EnumEntry<WaitingReplyBehavior>{WaitingReplyBehavior::badgeOnly, u"badgeOnly"},
        EnumEntry<WaitingReplyBehavior>{WaitingReplyBehavior::askEveryTime, u"askEveryTime"},
    };
};

} // namespace qm
