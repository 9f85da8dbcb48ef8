#include "services/store/TaskDatabaseError.h"

#include "core/UuidText.h"

using namespace Qt::StringLiterals;

namespace qm {

TaskDatabaseError::TaskDatabaseError(Code code, const QString& message)
    : Error(u"TaskDatabaseService.TaskDatabaseError"_s, int(code), message)
{
}

TaskDatabaseError TaskDatabaseError::taskNotFound(const QUuid& id)
{
    return TaskDatabaseError(Code::taskNotFound, u"Task not found: "_s + json::uuidText(id));
}

TaskDatabaseError TaskDatabaseError::invalidEntityData()
{
    return TaskDatabaseError(Code::invalidEntityData, u"Task entity has invalid or missing data"_s);
}

} // namespace qm
