#pragma once

#include "core/JsonCoding.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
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

// The blob under `key`; none when absent, of another kind or empty.
[[nodiscard]] std::optional<QByteArray> storedBytes(const SettingsStore& settings, const QString& key);

// The compact bytes of an array or an object.
[[nodiscard]] QByteArray bytes(const QJsonValue& value);
// Stores an array or an object.
void write(SettingsStore& settings, const QString& key, const QJsonValue& value);

// A read value as an object; throws JsonDecodeError naming `key` when it is none.
[[nodiscard]] QJsonObject object(const QJsonValue& value, const QString& key);

// The array or object the bytes hold; none when they hold something else.
[[nodiscard]] std::optional<QJsonArray> arrayIn(const QByteArray& bytes);
[[nodiscard]] std::optional<QJsonObject> objectIn(const QByteArray& bytes);

// A stored value decoded record by record: what could be read, and whether
// that was all of it.
template <typename T>
struct Decoded
{
    T value{};
    // Every stored record decoded.
    bool complete = true;
    // At least one record decoded.
    bool anyRecord = false;
    // Some record is in a form older than the one written now.
    bool outdated = false;

    // A complete value (an empty list is one) or some of its records.
    [[nodiscard]] bool usable() const { return complete || anyRecord; }
};

// The list the bytes hold, each element decoded on its own by `decodeOne`,
// which throws JsonDecodeError for an element it cannot read.
template <typename T>
[[nodiscard]] Decoded<QList<T>> eachOf(const QByteArray& bytes, const std::function<T(const QJsonValue&)>& decodeOne)
{
    Decoded<QList<T>> result;
    const std::optional<QJsonArray> elements = arrayIn(bytes);
    if (!elements) {
        result.complete = false;
        return result;
    }
    for (const QJsonValue& element : *elements) {
        try {
            result.value.append(decodeOne(element));
            result.anyRecord = true;
        } catch (const JsonDecodeError&) {
            result.complete = false;
        }
    }
    return result;
}

// An array of records with `static T fromJson(const QJsonObject&, DateCoding)`,
// each decoded on its own.
template <typename T>
[[nodiscard]] Decoded<QList<T>> recordsEach(const QByteArray& bytes, const QString& key)
{
    return eachOf<T>(bytes, [&key](const QJsonValue& element) { return T::fromJson(object(element, key)); });
}

// An array of strings, each taken on its own.
[[nodiscard]] Decoded<QStringList> stringsEach(const QByteArray& bytes, const QString& key);

// Puts `stored`, the bytes under `key` that decoded to `readable`, right for
// good: when part of them could not be read they are copied to a key of
// their own beside `key`, named after `at` (once: `key` then holds
// `readable`, so the next start finds nothing to set aside again); an
// outdated form is replaced by `readable`. `readable` is none when no part of
// the value could be read, and the key then goes.
void settle(SettingsStore& settings, const QString& key, const QByteArray& stored, bool complete,
            const std::optional<QByteArray>& readable, const QDateTime& at);

// The value under `key` as `decode` reads it from the stored bytes, settled
// as above with the bytes `encode` gives for the readable part. `encode`
// answers none when it cannot write the value now; the stored bytes then
// stay exactly as they are, for a later start. None when nothing usable is
// stored (the property keeps its value).
template <typename T>
[[nodiscard]] std::optional<T> readEach(SettingsStore& settings, const QString& key, const QDateTime& now,
                                        const std::function<Decoded<T>(const QByteArray&)>& decode,
                                        const std::function<std::optional<QByteArray>(const T&)>& encode)
{
    const std::optional<QByteArray> stored = storedBytes(settings, key);
    if (!stored)
        return std::nullopt;
    Decoded<T> decoded = decode(*stored);
    if (!decoded.complete || decoded.outdated) {
        const std::optional<QByteArray> readable = decoded.usable() ? encode(decoded.value) : std::nullopt;
        if (readable || !decoded.usable())
            settle(settings, key, *stored, decoded.complete, readable, now);
    }
    if (!decoded.usable())
        return std::nullopt;
    return std::move(decoded.value);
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
