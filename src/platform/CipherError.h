#pragma once

#include "core/Error.h"

namespace qm {

// A failure of the AES-GCM cipher itself. Callers pass it on unchanged, so a
// damaged or foreign ciphertext is told apart from a locked application.
class CipherError : public Error
{
public:
    enum class Code {
        // The sealed data is shorter than a nonce and a tag, or a key or nonce
        // has the wrong length.
        incorrectParameterSize = 1,
        // The tag does not match: the data was altered or sealed under another key.
        authenticationFailure,
        // The cipher library failed on its own.
        cipherFailure,
        randomGeneratorFailure,
    };

    explicit CipherError(Code code);

    [[nodiscard]] Code code() const { return m_code; }

private:
    Code m_code;
};

} // namespace qm
