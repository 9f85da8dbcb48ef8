#pragma once

#include "core/Error.h"

namespace qm {

// An export file that cannot be taken in before its content is even read.
class DataImportError : public Error
{
public:
    enum class Code { fileTooLarge = 1, fileUnreadable };

    DataImportError(Code code, const QString& detail = {});

    [[nodiscard]] Code code() const { return m_code; }

private:
    Code m_code;
};

} // namespace qm
