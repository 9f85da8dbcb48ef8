#pragma once

#include "models/EmailTask.h"
#include "models/TaskSortOrder.h"
#include "services/tasks/TaskSorter.h"

#include <QList>
#include <QUuid>

#include <array>
#include <optional>

namespace qm {

// The board's tasks by stage: those of the account filter (every task
// without one), in stored order, each stage then sorted on its own. The
// list presentation's stage filter plays no part.
using TasksByStage = std::array<QList<EmailTask>, 5>;

[[nodiscard]] TasksByStage groupTasksByStage(const QList<EmailTask>& tasks, const std::optional<QUuid>& accountFilter,
                                             TaskSortOrder order, const TaskSorter::MailLookup& mail,
                                             const TaskSorter& sorter);

} // namespace qm
