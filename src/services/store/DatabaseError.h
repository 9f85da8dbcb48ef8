#pragma once

#include "core/Error.h"

namespace qm {

// The failures of the message-row operations that are the store's own; every
// other failure (the database's, the encryption's) reaches callers unchanged.
class DatabaseError : public Error
{
public:
    enum class Code { emailNotFound = 1, invalidEntityData };

    // "Email not found: " followed by the id.
    [[nodiscard]] static DatabaseError emailNotFound(const QString& id);
    // "Email entity has invalid or missing data".
    [[nodiscard]] static DatabaseError invalidEntityData();

    [[nodiscard]] Code code() const { return Code(Error::code()); }

private:
    DatabaseError(Code code, const QString& message);
};

} // namespace qm
