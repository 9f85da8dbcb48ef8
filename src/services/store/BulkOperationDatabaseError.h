#pragma once

#include "core/Error.h"

#include <QUuid>

namespace qm {

// The bulk-operation store's own failures; the database's errors reach
// callers unchanged.
class BulkOperationDatabaseError : public Error
{
public:
    enum class Code { operationNotFound = 1, invalidEntityData };

    // "Bulk operation not found: " followed by the id in upper case.
    [[nodiscard]] static BulkOperationDatabaseError operationNotFound(const QUuid& id);
    // "Bulk operation entity has invalid or missing data".
    [[nodiscard]] static BulkOperationDatabaseError invalidEntityData();

    [[nodiscard]] Code code() const { return Code(Error::code()); }

private:
    BulkOperationDatabaseError(Code code, const QString& message);
};

} // namespace qm
