/*
 * Turns a decoding fault into a readable sentence chosen by its code and hands it to the Error
 * base with the numeric code. Code and key are also kept apart, so callers need not parse the
 * text.
 */
#include "core/JsonDecodeError.h"

namespace qm {

namespace {

QString describe(JsonDecodeError::Code code, const QString& key, const QString& detail)
{
    QString text;
    switch (code) {
    case JsonDecodeError::Code::missingKey:
        text = QStringLiteral("The data couldn't be read because the key \"%1\" is missing.").arg(key);
        break;
    case JsonDecodeError::Code::wrongType:
        text = QStringLiteral("The data couldn't be read because \"%1\" has the wrong type.").arg(key);
        break;
    case JsonDecodeError::Code::invalidValue:
        text = QStringLiteral("The data couldn't be read because \"%1\" has an invalid value.").arg(key);
        break;
    case JsonDecodeError::Code::malformedDocument:
        text = QStringLiteral("The data couldn't be read because it isn't in the correct format.");
        break;
    }
    return detail.isEmpty() ? text : text + QLatin1Char(' ') + detail;
}

} // namespace

// The base is built before m_code and m_key, so describe() works from the parameters and is no
// member.
JsonDecodeError::JsonDecodeError(Code code, const QString& key, const QString& detail)
    : Error(QStringLiteral("JsonDecodeError"), static_cast<int>(code), describe(code, key, detail))
    , m_code(code)
    , m_key(key)
{
}

} // namespace qm
