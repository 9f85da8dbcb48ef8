/*
 * Turns an import failure code into its message and passes both to the `Error` base.
 */
#include "services/data/DataImportError.h"

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QString describe(DataImportError::Code code, const QString& detail)
{
    switch (code) {
    case DataImportError::Code::fileTooLarge:
        return u"The file is larger than 50 MB and is not an export of Quillmarsh settings."_s;
    case DataImportError::Code::fileUnreadable:
        return u"The file could not be read: %1"_s.arg(detail);
    }
    return {};
}

} // namespace

// The message is built from the parameter because the base is initialised before `m_code`.
DataImportError::DataImportError(Code code, const QString& detail)
    : Error(u"DataImportError"_s, int(code), describe(code, detail))
    , m_code(code)
{
}

} // namespace qm
