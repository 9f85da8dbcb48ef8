#pragma once

#include "core/Error.h"

namespace qm {

// Why a diagnostics file could not be made; the message is shown as it is.
class DiagnosticsError : public Error
{
public:
    enum class Code {
        logExtractionFailed = 1,
        jsonEncodingFailed,
        fileWriteFailed,
        logStoreAccessDenied,
        downloadsDirectoryNotFound
    };

    // `payload`: the underlying failure's description, for the first three codes.
    explicit DiagnosticsError(Code code, const QString& payload = {});

    [[nodiscard]] Code code() const { return m_code; }

private:
    Code m_code;
};

} // namespace qm
