#pragma once

#include "core/Error.h"

#include <QUuid>

namespace qm {

// The task store's own failures; the database's errors reach callers unchanged.
class TaskDatabaseError : public Error
{
public:
    enum class Code { taskNotFound = 1, invalidEntityData };

    // "Task not found: " followed by the id in upper case.
    [[nodiscard]] static TaskDatabaseError taskNotFound(const QUuid& id);
    // "Task entity has invalid or missing data".
    [[nodiscard]] static TaskDatabaseError invalidEntityData();

    [[nodiscard]] Code code() const { return Code(Error::code()); }

private:
    TaskDatabaseError(Code code, const QString& message);
};

} // namespace qm
