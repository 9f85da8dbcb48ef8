#pragma once

#include "models/EmailTask.h"

#include <QList>

#include <functional>

namespace qm {

// The tasks tab's side of the task views: it owns the selection and the
// record of the last press, and these callbacks change them. An empty one
// is a callback the tab does not offer.
struct TaskSelectionCallbacks
{
    std::function<void(const EmailTask&)> onSingleSelection;
    std::function<void(const EmailTask&)> onToggleSelection;
    // The task and the list, in display order, that the range runs over.
    std::function<void(const EmailTask&, const QList<EmailTask>&)> onRangeSelection;
    // Records a plain press; true when it completes a double press.
    std::function<bool(const EmailTask&)> onHandleTap;
    std::function<void()> onResetTapTiming;
    std::function<void(const EmailTask&)> onViewDetails;
};

} // namespace qm
