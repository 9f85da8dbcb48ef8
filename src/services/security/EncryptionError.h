#pragma once

#include "core/Error.h"

#include <optional>

namespace qm {

// Failures of message-body encryption that are its own; failures of the key
// service and of the cipher reach callers as those services raise them.
class EncryptionError : public Error
{
public:
    enum class Kind {
        encryptionFailed,
        decryptionFailed,
        batchEncryptionFailed,
        batchDecryptionFailed,
        emptyInput,
        invalidInput,
        applicationNotUnlocked,
    };

    // The kinds without an underlying error.
    explicit EncryptionError(Kind kind);
    // The kinds that wrap an underlying error; `index` for the batch kinds.
    EncryptionError(Kind kind, const Error& underlying, int index = 0);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const std::optional<Error>& underlying() const { return m_underlying; }
    [[nodiscard]] int index() const { return m_index; }

private:
    Kind m_kind;
    std::optional<Error> m_underlying;
    int m_index = 0;
};

} // namespace qm
