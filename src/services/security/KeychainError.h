#pragma once

#include "core/Error.h"

#include <optional>

namespace qm {

// Failures of the per-account token items.
class KeychainError : public Error
{
public:
    enum class Kind { saveFailed, loadFailed, deleteFailed, authenticationRequired };

    // `status` is the keyring status; required for every kind but authenticationRequired.
    explicit KeychainError(Kind kind, std::optional<qint32> status = std::nullopt);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] std::optional<qint32> status() const { return m_status; }

private:
    Kind m_kind;
    std::optional<qint32> m_status;
};

} // namespace qm
