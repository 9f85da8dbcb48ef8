#pragma once

#include "platform/CancelToken.h"
#include "platform/Sleeper.h"
#include "ui/tasks/TaskCardCallbacks.h"

#include <QCoroTask>
#include <Qt>

#include <chrono>
#include <optional>

namespace qm {

// Turns the presses on one task card into requests to its host. A press
// counts at its release. Ctrl toggles, else Shift extends a range; a plain
// press either completes a double press (the host says so) and opens the
// details, or selects once 0.3 s have passed without another press. Every
// handled press ends by asking the host to forget its timing.
//
// The pending selection waits on the sleeper and is cancelled by the next
// press, by `cancelPending()` and when the card goes; a cancelled one never
// selects. Main thread only.
class TaskCardPress
{
public:
    static constexpr std::chrono::milliseconds selectionDelay{300};

    explicit TaskCardPress(Sleeper sleeper = {});
    ~TaskCardPress();

    TaskCardPress(const TaskCardPress&) = delete;
    TaskCardPress& operator=(const TaskCardPress&) = delete;

    // The release of a press, with the modifiers held during it.
    void handleTap(Qt::KeyboardModifiers modifiers, const TaskCardCallbacks& callbacks);
    void cancelPending();

private:
    void startPendingSelection(const TaskCardCallbacks& callbacks);
    [[nodiscard]] static QCoro::Task<void> selectLater(Sleeper sleeper, CancelToken cancel,
                                                       TaskCardCallbacks callbacks);

    Sleeper m_sleeper;
    std::optional<CancelToken> m_pending;
};

} // namespace qm
