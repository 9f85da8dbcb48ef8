#pragma once

#include "WaitForTask.h"

#include "core/Error.h"

#include <QString>

namespace qm::test {

// How `task` ended, as one comparable text: "ok", or the program error as
// "<domain> <code>: <message>". Any other exception passes through.
template <typename T>
QString outcomeOf(QCoro::Task<T> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const Error& error) {
        return QStringLiteral("%1 %2: %3").arg(error.domain()).arg(error.code()).arg(error.message());
    }
    return QStringLiteral("ok");
}

} // namespace qm::test
