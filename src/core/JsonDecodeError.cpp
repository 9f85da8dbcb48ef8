#include "core/JsonDecodeError.h"

namespace qm {

namespace {

QString describe(JsonDecodeError::Kind kind, const QString& key, const QString& detail)
{
    QString text;
    switch (kind) {
    case JsonDecodeError::Kind::missingKey:
        text = QStringLiteral("The data couldn't be read because the key \"%1\" is missing.").arg(key);
        break;
    case JsonDecodeError::Kind::wrongType:
        text = QStringLiteral("The data couldn't be read because \"%1\" has the wrong type.").arg(key);
        break;
    case JsonDecodeError::Kind::invalidValue:
        text = QStringLiteral("The data couldn't be read because \"%1\" has an invalid value.").arg(key);
        break;
    case JsonDecodeError::Kind::malformedDocument:
        text = QStringLiteral("The data couldn't be read because it isn't in the correct format.");
        break;
    }
    return detail.isEmpty() ? text : text + QLatin1Char(' ') + detail;
}

} // namespace

JsonDecodeError::JsonDecodeError(Kind kind, const QString& key, const QString& detail)
    : Error(QStringLiteral("JsonDecodeError"), static_cast<int>(kind), describe(kind, key, detail))
    , m_kind(kind)
    , m_key(key)
{
}

} // namespace qm
