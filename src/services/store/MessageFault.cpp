/*
 * Sorts a failed save by its exception type and error code: three SQLite codes and two encryption
 * codes count against the message, and a failure matching none of them falls through to false.
 */
#include "services/store/MessageFault.h"

#include "platform/sqlite/SqliteError.h"
#include "services/security/EncryptionError.h"

#include <sqlite3.h>

namespace qm {

bool isMessageFault(const std::exception& failure)
{
    if (const auto* sqlite = dynamic_cast<const SqliteError*>(&failure)) {
        const int code = sqlite->primaryCode();
        return code == SQLITE_CONSTRAINT || code == SQLITE_TOOBIG || code == SQLITE_MISMATCH;
    }
    if (const auto* encryption = dynamic_cast<const EncryptionError*>(&failure)) {
        const EncryptionError::Code code = encryption->code();
        return code == EncryptionError::Code::invalidInput || code == EncryptionError::Code::emptyInput;
    }
    return false;
}

} // namespace qm
