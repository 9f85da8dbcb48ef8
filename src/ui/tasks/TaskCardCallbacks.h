#pragma once

#include <functional>

namespace qm {

// What a task card may ask of its host, each already bound to the card's
// task. An empty callback is one the host does not offer; the card skips it.
struct TaskCardCallbacks
{
    std::function<void()> onToggleSelection;
    std::function<void()> onRangeSelection;
    std::function<void()> onSingleSelection;
    // Records the press; true when it completes a double press.
    std::function<bool()> onHandleTap;
    std::function<void()> onResetTapTiming;
    std::function<void()> onViewDetails;
};

} // namespace qm
