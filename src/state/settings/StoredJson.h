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

// How one key's value is read and written record by record.
template <typename T>
struct Coding
{
    std::function<Decoded<T>(const QByteArray&)> decode;
    // The bytes stored for a value; none when it cannot be written now.
    std::function<std::optional<QByteArray>(const T&)> encode;
    // The form in which bytes that could not all be read are kept aside,
    // when it is not the bytes themselves; none when they cannot be kept now.
    std::function<std::optional<QByteArray>(const QByteArray&)> asideForm;

    [[nodiscard]] std::optional<QByteArray> keptAside(const QByteArray& stored) const
    {
        return asideForm ? asideForm(stored) : std::optional(stored);
    }
};

// Puts the value under `key` right for good: `aside`, when given, is copied
// to a key of its own beside `key`, named after `at`, and `key` then holds
// `readable`, so that the next start finds nothing to set aside again.
// `readable` is none when no part of the value could be read, and the key
// then goes.
void settle(SettingsStore& settings, const QString& key, const std::optional<QByteArray>& aside,
            const std::optional<QByteArray>& readable, const QDateTime& at);

// The value under `key` as `coding` reads it from the stored bytes. When
// part of them could not be read, they are kept aside once and the key keeps
// the readable part (see `settle`); an outdated form is written anew. When a
// part cannot be written now, the stored bytes stay exactly as they are, for
// a later start. None when nothing usable is stored (the property keeps its
// value).
template <typename T>
[[nodiscard]] std::optional<T> readEach(SettingsStore& settings, const QString& key, const QDateTime& now,
                                        const Coding<T>& coding)
{
    const std::optional<QByteArray> stored = storedBytes(settings, key);
    if (!stored)
        return std::nullopt;
    Decoded<T> decoded = coding.decode(*stored);
    if (!decoded.complete || decoded.outdated) {
        const std::optional<QByteArray> readable = decoded.usable() ? coding.encode(decoded.value) : std::nullopt;
        const std::optional<QByteArray> aside = decoded.complete ? std::nullopt : coding.keptAside(*stored);
        const bool writable = (readable || !decoded.usable()) && (aside || decoded.complete);
        if (writable)
            settle(settings, key, aside, readable, now);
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
