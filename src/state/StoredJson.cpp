#include "state/StoredJson.h"

#include "platform/SettingsStore.h"

#include <QJsonDocument>

namespace qm::StoredJson {

using namespace Qt::StringLiterals;

std::optional<QJsonValue> read(const SettingsStore& settings, const QString& key)
{
    const std::optional<QByteArray> bytes = settings.data(key);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Code::malformedDocument, key, parseError.errorString());
    if (document.isArray())
        return document.array();
    return document.object();
}

void write(SettingsStore& settings, const QString& key, const QJsonValue& value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    settings.setData(key, document.toJson(QJsonDocument::Compact));
}

QJsonObject object(const QJsonValue& value, const QString& key)
{
    if (!value.isObject())
        throw JsonDecodeError(JsonDecodeError::Code::wrongType, key);
    return value.toObject();
}

QJsonArray array(const QJsonValue& value, const QString& key)
{
    if (!value.isArray())
        throw JsonDecodeError(JsonDecodeError::Code::wrongType, key);
    return value.toArray();
}

QStringList strings(const QJsonValue& value, const QString& key)
{
    QStringList result;
    for (const QJsonValue& element : array(value, key)) {
        if (!element.isString())
            throw JsonDecodeError(JsonDecodeError::Code::wrongType, key);
        result.append(element.toString());
    }
    return result;
}

std::optional<QJsonArray> arrayIn(const QByteArray& bytes)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

QString keepAside(SettingsStore& settings, const QString& key, const QByteArray& bytes, const QDateTime& at)
{
    const QString asideKey = key + u".unreadable-"_s + at.toUTC().toString(u"yyyyMMdd'T'HHmmsszzz'Z'"_s);
    settings.setData(asideKey, bytes);
    return asideKey;
}

} // namespace qm::StoredJson
