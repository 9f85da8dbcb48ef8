#pragma once
#include "core/Error.h"

namespace qm {

// Failures of a categorisation pass that its caller tells apart: the quota
// alert is shown for `geminiQuotaExceeded`, and the status bar tells of a
// model that did not answer (`providerNotAvailable`).
class EmailProcessorError : public Error
{
public:
    static constexpr auto errorDomain = u"EmailProcessorError";
    enum class Code { geminiQuotaExceeded, providerNotAvailable };
    explicit EmailProcessorError(Code code);
    // With a message of the caller's instead of the code's own.
    EmailProcessorError(Code code, const QString& message);
    [[nodiscard]] Code code() const { return m_code; }

private:
    Code m_code;
};

} // namespace qm
