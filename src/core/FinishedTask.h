#pragma once

#include <QCoroTask>

namespace qm {

// A task that has nothing to do: for a callback that must return one.
inline QCoro::Task<void> finishedTask()
{
    co_return;
}

} // namespace qm
