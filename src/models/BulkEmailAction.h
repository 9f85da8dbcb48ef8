#pragma once

#include "core/EnumTable.h"

#include <QString>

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

// The action in words, as something to do: "archive", "move to spam",
// "mark read". The raw text is a stored name, never a user's word.
[[nodiscard]] QString actionVerb(BulkEmailAction action);
// The action in words, as done: "archived", "moved to spam", "marked read".
[[nodiscard]] QString actionPastTense(BulkEmailAction action);

} // namespace qm
