#pragma once

#include "models/TaskStage.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

namespace qm {

// One entry of a task's context menu on the board, or a separator.
struct TaskMenuEntry
{
    enum class Action { move, complete, dismiss, remove, separator };

    Action action = Action::separator;
    QString title;
    QString symbol;
    std::optional<TaskStage> target;
    bool destructive = false;
    QString help;

    friend bool operator==(const TaskMenuEntry&, const TaskMenuEntry&) = default;
};

// The context menu of a task in the column of `stage`: a move to every
// other stage, "Complete" unless the column is Done, "Not a Task (Learn)"
// for a task the model proposed, and "Delete".
[[nodiscard]] QList<TaskMenuEntry> boardMenuEntries(TaskStage stage, bool isAIDetected);

// For QML: {action, title, symbol, target (stage number or -1), destructive, help}.
[[nodiscard]] QVariantList menuEntriesToVariant(const QList<TaskMenuEntry>& entries);

} // namespace qm
