#include "platform/PendingWork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace qm {

namespace {

CancelToken& programToken()
{
    static CancelToken token;
    return token;
}

// The events posted so far, and the timers due, handled once.
void handleDueEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Handles what arrives within `duration` (a reply, a finished thread).
void waitForEvents(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

CancelToken PendingWork::token()
{
    return programToken();
}

bool PendingWork::finishAll(std::chrono::milliseconds limit)
{
    programToken().cancel();
    // A coroutine woken by the cancellation may post the news that wakes
    // another one, which waits on nothing of its own: the loop runs until a
    // few turns in a row find nothing pending.
    constexpr int quietTurns = 3;
    constexpr auto turn = std::chrono::milliseconds(10);
    const QDeadlineTimer deadline(limit);
    int quiet = 0;
    while (quiet < quietTurns && !deadline.hasExpired()) {
        handleDueEvents();
        quiet = PendingWait::count() == 0 ? quiet + 1 : 0;
        if (PendingWait::count() > 0)
            waitForEvents(turn);
    }
    // What starts from now on is no longer part of what ended.
    programToken() = CancelToken();
    return PendingWait::count() == 0;
}

} // namespace qm
