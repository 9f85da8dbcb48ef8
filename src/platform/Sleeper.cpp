#include "platform/Sleeper.h"

#include "platform/PendingWork.h"

#include <QCoroTimer>
#include <QTimer>

namespace qm {

Sleeper::Sleeper()
    : m_function(&Sleeper::cancellableSleep)
{
}

Sleeper::Sleeper(Function function)
    : m_function(std::move(function))
{
}

QCoro::Task<void> Sleeper::sleep(std::chrono::milliseconds duration, CancelToken cancel) const
{
    return m_function(duration, std::move(cancel));
}

QCoro::Task<void> Sleeper::cancellableSleep(std::chrono::milliseconds duration, CancelToken cancel)
{
    const CancelToken programEnd = PendingWork::token();
    cancel.throwIfCancelled();
    programEnd.throwIfCancelled();
    if (duration.count() > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        // A coarse timer may fire up to 5 % early; a server that asked for a
        // pause of so long would refuse the request again.
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(duration);
        // Restarting with no interval wakes the wait on the next pass of the
        // event loop, outside the canceller's call.
        const auto wake = [&timer] { timer.start(0); };
        const auto registration = cancel.onCancel(wake);
        const auto ending = programEnd.onCancel(wake);
        const PendingWait pending;
        co_await timer;
    }
    cancel.throwIfCancelled();
    programEnd.throwIfCancelled();
}

} // namespace qm
