#pragma once

#include "models/Email.h"
#include "models/EmailKey.h"
#include "models/EmailTask.h"
#include "models/TaskSortOrder.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <array>
#include <optional>

namespace qm {

class TaskSorter;

// The board's tasks by stage: those of the account filter (every task
// without one), in stored order, each stage then sorted on its own. The
// list presentation's stage filter plays no part.
using TasksByStage = std::array<QList<EmailTask>, 5>;

[[nodiscard]] TasksByStage groupTasksByStage(const QList<EmailTask>& tasks, const std::optional<QUuid>& accountFilter,
                                             TaskSortOrder order, const QHash<EmailKey, Email>& mail,
                                             const TaskSorter& sorter);

} // namespace qm
