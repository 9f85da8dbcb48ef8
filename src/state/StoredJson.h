#pragma once

#include "core/JsonCoding.h"

#include <QDateTime>
#include <QJsonArray>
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

// The array the bytes hold; none when they are not a JSON array.
[[nodiscard]] std::optional<QJsonArray> arrayIn(const QByteArray& bytes);

// The records of the list under `key` that decode, each on its own; `complete`
// tells whether the stored bytes were a JSON array whose every element did.
template <typename T>
struct PartialRecords
{
    QList<T> records;
    bool complete = true;
};

template <typename T>
[[nodiscard]] PartialRecords<T> recordsEach(const QByteArray& bytes, const QString& key)
{
    PartialRecords<T> result;
    const std::optional<QJsonArray> elements = arrayIn(bytes);
    if (!elements) {
        result.complete = false;
        return result;
    }
    for (const QJsonValue& element : *elements) {
        try {
            result.records.append(T::fromJson(object(element, key)));
        } catch (const JsonDecodeError&) {
            result.complete = false;
        }
    }
    return result;
}

// Copies `bytes` to a key of their own beside `key`, named after `at`, so
// that rewriting `key` loses nothing; returns that key.
QString keepAside(SettingsStore& settings, const QString& key, const QByteArray& bytes, const QDateTime& at);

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
