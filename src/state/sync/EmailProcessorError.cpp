#include "state/sync/EmailProcessorError.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QString describe(EmailProcessorError::Code code)
{
    switch (code) {
    case EmailProcessorError::Code::geminiQuotaExceeded:
        return u"Monthly Gemini API quota reached"_s;
    case EmailProcessorError::Code::providerNotAvailable:
        return u"LLM provider is not available"_s;
    }
    return {};
}

} // namespace

EmailProcessorError::EmailProcessorError(Code code)
    : EmailProcessorError(code, describe(code))
{
}

EmailProcessorError::EmailProcessorError(Code code, const QString& message)
    : Error(QString::fromUtf16(errorDomain), int(code), message)
    , m_code(code)
{
}

} // namespace qm
