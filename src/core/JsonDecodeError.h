#pragma once

#include "core/Error.h"

namespace qm {

// A document that does not match the record it is read into. Decoding is all
// or nothing: the first such fault rejects the whole record.
class JsonDecodeError : public Error
{
public:
    enum class Code { missingKey = 1, wrongType, invalidValue, malformedDocument };

    JsonDecodeError(Code code, const QString& key, const QString& detail = {});

    [[nodiscard]] Code code() const { return m_code; }
    [[nodiscard]] const QString& key() const { return m_key; }

private:
    Code m_code;
    QString m_key;
};

} // namespace qm
