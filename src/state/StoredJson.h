#pragma once

#include "core/JsonCoding.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

class SettingsStore;

// The settings' JSON form: compact UTF-8 JSON bytes kept as a data blob, with
// dates as seconds since 2001-01-01 and ids as upper-case text.
namespace StoredJson {

// The JSON under `key`. None when the key is absent, holds something other
// than a blob, or holds an empty blob: all of these mean "nothing stored".
// Throws JsonDecodeError when the blob is not a JSON array or object.
[[nodiscard]] std::optional<QJsonValue> read(const SettingsStore& settings, const QString& key);

// Stores an array or an object.
void write(SettingsStore& settings, const QString& key, const QJsonValue& value);

// Strict decoders of a read value; each throws JsonDecodeError naming `key`.
[[nodiscard]] QJsonObject object(const QJsonValue& value, const QString& key);
[[nodiscard]] QJsonArray array(const QJsonValue& value, const QString& key);
[[nodiscard]] QStringList strings(const QJsonValue& value, const QString& key);

// An array of records with `static T fromJson(const QJsonObject&, DateCoding)`;
// one bad element fails the whole list.
template <typename T>
[[nodiscard]] QList<T> records(const QJsonValue& value, const QString& key)
{
    QList<T> result;
    for (const QJsonValue& element : array(value, key))
        result.append(T::fromJson(object(element, key)));
    return result;
}

template <typename T>
[[nodiscard]] QJsonArray encode(const QList<T>& values)
{
    QJsonArray result;
    for (const T& value : values)
        result.append(value.toJson());
    return result;
}

} // namespace StoredJson

} // namespace qm
