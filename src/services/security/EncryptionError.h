#pragma once

#include "core/Error.h"

#include <optional>

namespace qm {

// Failures of message-body encryption that are its own; failures of the key
// service and of the cipher reach callers as those services raise them.
class EncryptionError : public Error
{
public:
    enum class Code {
        encryptionFailed,
        decryptionFailed,
        batchEncryptionFailed,
        batchDecryptionFailed,
        emptyInput,
        invalidInput,
        applicationNotUnlocked,
    };

    // The kinds without an underlying error.
    explicit EncryptionError(Code code);
    // The kinds that wrap an underlying error; `index` for the batch kinds.
    EncryptionError(Code code, const Error& underlying, int index = 0);

    [[nodiscard]] Code code() const { return m_code; }
    [[nodiscard]] const std::optional<Error>& underlying() const { return m_underlying; }
    [[nodiscard]] int index() const { return m_index; }

private:
    Code m_code;
    std::optional<Error> m_underlying;
    int m_index = 0;
};

} // namespace qm
