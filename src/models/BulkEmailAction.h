#pragma once

#include "core/EnumTable.h"

namespace qm {

// The mailbox action of a bulk run; the raw text (the case name) is its stored form.
enum class BulkEmailAction { archive, spam, delete_, markRead, markUnread };

template <>
struct EnumTraits<BulkEmailAction>
{
    static constexpr std::array entries{
        EnumEntry<BulkEmailAction>{BulkEmailAction::archive, u"archive"},
        EnumEntry<BulkEmailAction>{BulkEmailAction::spam, u"spam"},
        EnumEntry<BulkEmailAction>{BulkEmailAction::delete_, u"delete"},
        EnumEntry<BulkEmailAction>{BulkEmailAction::markRead, u"markRead"},
        EnumEntry<BulkEmailAction>{BulkEmailAction::markUnread, u"markUnread"},
    };
};

} // namespace qm
