#pragma once
#include "core/Error.h"

namespace qm {

// Failures of a categorisation pass that its caller tells apart: the quota
// alert is shown for `geminiQuotaExceeded`.
class EmailProcessorError : public Error
{
public:
    static constexpr auto errorDomain = u"EmailProcessorError";
    enum class Code { geminiQuotaExceeded, providerNotAvailable };
    explicit EmailProcessorError(Code code);
    [[nodiscard]] Code code() const { return m_code; }

private:
    Code m_code;
};

} // namespace qm
