#pragma once

#include "core/Error.h"

namespace qm {

// A document that does not match the record it is read into. Decoding is all
// or nothing: the first such fault rejects the whole record.
class JsonDecodeError : public Error
{
public:
    enum class Kind { missingKey = 1, wrongType, invalidValue, malformedDocument };

    JsonDecodeError(Kind kind, const QString& key, const QString& detail = {});

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString& key() const { return m_key; }

private:
    Kind m_kind;
    QString m_key;
};

} // namespace qm
