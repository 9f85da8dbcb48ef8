#pragma once

#include "models/EmailKey.h"
#include "models/EmailTask.h"

#include <functional>
#include <optional>

namespace qm {

// What removing stored mail needs of the tasks, given by the caller that
// owns them: the task of a message, found by the message's key, and the
// deletion of every task of a message (throwing the task store's error).
struct SyncTaskAccess
{
    std::function<std::optional<EmailTask>(const EmailKey&)> taskFor;
    std::function<void(const EmailKey&)> deleteTaskForEmail;
};

} // namespace qm
