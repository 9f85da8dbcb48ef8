#include "services/store/BulkOperationDatabaseError.h"

#include "core/UuidText.h"

using namespace Qt::StringLiterals;

namespace qm {

BulkOperationDatabaseError::BulkOperationDatabaseError(Code code, const QString& message)
    : Error(u"BulkOperationDatabaseService.BulkOperationDatabaseError"_s, int(code), message)
{
}

BulkOperationDatabaseError BulkOperationDatabaseError::operationNotFound(const QUuid& id)
{
    return BulkOperationDatabaseError(Code::operationNotFound, u"Bulk operation not found: "_s + json::uuidText(id));
}

BulkOperationDatabaseError BulkOperationDatabaseError::invalidEntityData()
{
    return BulkOperationDatabaseError(Code::invalidEntityData, u"Bulk operation entity has invalid or missing data"_s);
}

} // namespace qm
