/*
 * Turns a diagnostics failure code and an optional payload into the message held by the `Error`
 * base.
 */
#include "services/data/DiagnosticsError.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QString describe(DiagnosticsError::Code code, const QString& payload)
{
    switch (code) {
    case DiagnosticsError::Code::logExtractionFailed:
        return u"Failed to extract logs: "_s + payload;
    case DiagnosticsError::Code::jsonEncodingFailed:
        return u"Failed to encode diagnostics data: "_s + payload;
    case DiagnosticsError::Code::fileWriteFailed:
        return u"Failed to write diagnostics file: "_s + payload;
    // From here on the messages are fixed and a payload is ignored.
    case DiagnosticsError::Code::logStoreAccessDenied:
        return u"Unable to access system logs. Please ensure Quillmarsh has the necessary permissions."_s;
    case DiagnosticsError::Code::downloadsDirectoryNotFound:
        return u"Unable to locate Downloads folder. Please check your system configuration."_s;
    }
    // Reached only by a value outside the enumeration, which gets an empty message.
    return {};
}

} // namespace

// `describe` gets the parameter, since `m_code` is set after the base.
DiagnosticsError::DiagnosticsError(Code code, const QString& payload)
    : Error(u"DiagnosticsError"_s, int(code), describe(code, payload))
    , m_code(code)
{
}

} // namespace qm
