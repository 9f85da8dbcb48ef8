#include "services/store/DatabaseError.h"

using namespace Qt::StringLiterals;

namespace qm {

DatabaseError::DatabaseError(Code code, const QString& message)
    : Error(u"DatabaseService.DatabaseError"_s, int(code), message)
{
}

DatabaseError DatabaseError::emailNotFound(const QString& id)
{
    return DatabaseError(Code::emailNotFound, u"Email not found: "_s + id);
}

DatabaseError DatabaseError::invalidEntityData()
{
    return DatabaseError(Code::invalidEntityData, u"Email entity has invalid or missing data"_s);
}

} // namespace qm
