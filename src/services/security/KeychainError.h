#pragma once

#include "core/Error.h"

#include <optional>

namespace qm {

// Failures of the per-account token items.
class KeychainError : public Error
{
public:
    enum class Code { saveFailed, loadFailed, deleteFailed, authenticationRequired };

    // `status` is the keyring status; required for every code but authenticationRequired.
    explicit KeychainError(Code code, std::optional<qint32> status = std::nullopt);

    [[nodiscard]] Code code() const { return m_code; }
    [[nodiscard]] std::optional<qint32> status() const { return m_status; }

private:
    Code m_code;
    std::optional<qint32> m_status;
};

} // namespace qm
