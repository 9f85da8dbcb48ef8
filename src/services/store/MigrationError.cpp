/*
 * Builds the two migration failures, each joining a fixed prefix to the cause's description and
 * passing the cause on to the Error base.
 */
#include "services/store/MigrationError.h"

using namespace Qt::StringLiterals;

namespace qm {

MigrationError::MigrationError(Code code, const QString& message, const std::exception_ptr& cause, int batchNumber)
    : Error(u"MigrationService.MigrationError"_s, int(code), message, cause)
    , m_batchNumber(batchNumber)
{
}

MigrationError MigrationError::failedToLoadFromSettingsStore(const std::exception_ptr& cause)
{
    return MigrationError(Code::failedToLoadFromSettingsStore,
                          u"Failed to load emails from settings: "_s + errorDescription(cause), cause, 0);
}

MigrationError MigrationError::batchMigrationFailed(int batchNumber, const std::exception_ptr& cause)
{
    // The number is filled in before the description is appended, so a "%1" inside the cause's
    // text is not taken for a placeholder.
    return MigrationError(Code::batchMigrationFailed,
                          u"Failed to migrate batch %1: "_s.arg(batchNumber) + errorDescription(cause), cause,
                          batchNumber);
}

} // namespace qm
