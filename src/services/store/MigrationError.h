#pragma once

#include "core/Error.h"

#include <exception>

namespace qm {

// Failures of copying the settings store's mail cache into the store. The
// failure that caused one is kept as `underlying()`.
class MigrationError : public Error
{
public:
    enum class Code { failedToLoadFromSettingsStore = 1, batchMigrationFailed };

    // "Failed to load emails from settings: " and the cause's description.
    [[nodiscard]] static MigrationError failedToLoadFromSettingsStore(const std::exception_ptr& cause);
    // "Failed to migrate batch <n>: " and the cause's description.
    [[nodiscard]] static MigrationError batchMigrationFailed(int batchNumber, const std::exception_ptr& cause);

    [[nodiscard]] Code code() const { return Code(Error::code()); }
    // The slice that failed, counted from 1; 0 for a load failure.
    [[nodiscard]] int batchNumber() const { return m_batchNumber; }

private:
    MigrationError(Code code, const QString& message, const std::exception_ptr& cause, int batchNumber);

    int m_batchNumber;
};

} // namespace qm
