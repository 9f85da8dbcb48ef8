#pragma once

#include "core/EnumTable.h"

namespace qm {

// The main window's tabs, in the order the window shows them; the raw text is
// the case name.
enum class AppTab { emails, tasks, newsletters, history };

template <>
struct EnumTraits<AppTab>
{
    static constexpr std::array entries{
        EnumEntry<AppTab>{AppTab::emails, u"emails"},
        EnumEntry<AppTab>{AppTab::tasks, u"tasks"},
        EnumEntry<AppTab>{AppTab::newsletters, u"newsletters"},
        EnumEntry<AppTab>{AppTab::history, u"history"},
    };
};

} // namespace qm
