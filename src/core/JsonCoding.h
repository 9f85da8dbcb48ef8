#pragma once

#include "core/DateCoding.h"
#include "core/EnumTable.h"
#include "core/JsonDecodeError.h"
#include "core/UuidText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <type_traits>

namespace qm {

namespace json {

// Seconds between the Unix epoch and 2001-01-01T00:00:00Z.
inline constexpr qint64 referenceDateOffset = 978307200;

// Whether both date forms can hold `date`: a valid date in the years 1 to
// 9999 in UTC. ISO text of any other date is empty.
[[nodiscard]] bool isEncodableDate(const QDateTime& date);

[[nodiscard]] QJsonValue encodeDate(const QDateTime& date, DateCoding coding);
// None for a value of the wrong form and for a date that is not encodable.
[[nodiscard]] std::optional<QDateTime> decodeDate(const QJsonValue& value, DateCoding coding);

// UTC, "Z" suffix; milliseconds only when the date has any.
[[nodiscard]] QString formatIso8601(const QDateTime& date);
// Accepts "Z" or a numeric offset, with or without fractional seconds. None
// for a date that is not encodable, such as 9999-12-31T23:00:00-05:00.
[[nodiscard]] std::optional<QDateTime> parseIso8601(QStringView text);
// UTC to the whole second (a fraction is cut), "Z" suffix.
[[nodiscard]] QString formatIso8601Seconds(const QDateTime& date);
// As parseIso8601, but a date with fractional seconds is none.
[[nodiscard]] std::optional<QDateTime> parseIso8601Seconds(QStringView text);

// A JSON number that is whole and fits 64 bits (integers are read exactly,
// also beyond 2^53); none otherwise.
[[nodiscard]] std::optional<qint64> wholeNumber(const QJsonValue& value);

} // namespace json

// Strict reading of one JSON object into a record. Every accessor throws
// JsonDecodeError on a missing required key, a value of the wrong type or an
// enumeration text outside its list. Absent and null optionals both read as
// none. Keys the record does not know are ignored.
//
// Records are decoded by the thousand, so each accessor finds its member once
// and reads it where it stands in the object, copying out only what it
// returns. Keys may be given in Latin-1 ("id"_L1), which is found fastest, in
// UTF-16 (u"id") or in UTF-8 ("id").
class JsonReader
{
public:
    // Reads `object` where it stands; it must outlive the reader.
    explicit JsonReader(const QJsonObject& object, DateCoding dates = DateCoding::referenceSeconds);
    // Holds `object`: one parsed or made for the reader.
    explicit JsonReader(QJsonObject&& object, DateCoding dates = DateCoding::referenceSeconds);
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // Parses `bytes` as a JSON object, or throws malformedDocument.
    [[nodiscard]] static QJsonObject parseObject(const QByteArray& bytes);

    [[nodiscard]] DateCoding dateCoding() const { return m_dates; }
    [[nodiscard]] const QJsonObject& object() const { return *m_object; }
    [[nodiscard]] bool has(QAnyStringView key) const;

    [[nodiscard]] QString string(QAnyStringView key) const;
    [[nodiscard]] std::optional<QString> optionalString(QAnyStringView key) const;
    [[nodiscard]] bool boolean(QAnyStringView key) const;
    [[nodiscard]] std::optional<bool> optionalBoolean(QAnyStringView key) const;
    [[nodiscard]] qint64 integer(QAnyStringView key) const;
    [[nodiscard]] std::optional<qint64> optionalInteger(QAnyStringView key) const;
    [[nodiscard]] double number(QAnyStringView key) const;
    [[nodiscard]] std::optional<double> optionalNumber(QAnyStringView key) const;
    [[nodiscard]] QDateTime date(QAnyStringView key) const;
    [[nodiscard]] std::optional<QDateTime> optionalDate(QAnyStringView key) const;
    [[nodiscard]] QUuid uuid(QAnyStringView key) const;
    [[nodiscard]] std::optional<QUuid> optionalUuid(QAnyStringView key) const;
    [[nodiscard]] QJsonObject childObject(QAnyStringView key) const;
    [[nodiscard]] std::optional<QJsonObject> optionalChildObject(QAnyStringView key) const;
    [[nodiscard]] QJsonArray array(QAnyStringView key) const;
    [[nodiscard]] std::optional<QJsonArray> optionalArray(QAnyStringView key) const;
    [[nodiscard]] QStringList stringList(QAnyStringView key) const;
    [[nodiscard]] std::optional<QStringList> optionalStringList(QAnyStringView key) const;

    template <typename E>
    [[nodiscard]] E enumeration(QAnyStringView key) const
    {
        return enumValue<E>(string(key), key);
    }

    template <typename E>
    [[nodiscard]] std::optional<E> optionalEnumeration(QAnyStringView key) const
    {
        const auto text = optionalString(key);
        if (!text)
            return std::nullopt;
        return enumValue<E>(*text, key);
    }

    // Each element decoded by `decode(QJsonValueConstRef, const JsonReader&)`
    // (or one taking `const QJsonValue&`);
    // one bad element fails the whole list.
    template <typename T, typename Decode>
    [[nodiscard]] QList<T> list(QAnyStringView key, Decode decode) const
    {
        return decodeList<T>(array(key), decode);
    }

    template <typename T, typename Decode>
    [[nodiscard]] std::optional<QList<T>> optionalList(QAnyStringView key, Decode decode) const
    {
        const auto values = optionalArray(key);
        if (!values)
            return std::nullopt;
        return decodeList<T>(*values, decode);
    }

    // A list of enumeration texts; one unknown text fails the list.
    template <typename E>
    [[nodiscard]] QList<E> enumerationList(QAnyStringView key) const
    {
        return list<E>(key, [key](QJsonValueConstRef v, const JsonReader&) {
            if (!v.isString())
                throw JsonDecodeError(JsonDecodeError::Code::wrongType, key.toString());
            return enumValue<E>(v.toString(), key);
        });
    }

    // A list of records with `static T fromJson(const QJsonObject&, DateCoding)`.
    template <typename T>
    [[nodiscard]] QList<T> recordList(QAnyStringView key) const
    {
        return list<T>(key, recordDecoder<T>(key));
    }

    // A nested record with `static T fromJson(const QJsonObject&, DateCoding)`.
    template <typename T>
    [[nodiscard]] std::optional<T> optionalRecord(QAnyStringView key) const
    {
        const auto child = optionalChildObject(key);
        if (!child)
            return std::nullopt;
        return T::fromJson(*child, m_dates);
    }

    template <typename T>
    [[nodiscard]] std::optional<QList<T>> optionalRecordList(QAnyStringView key) const
    {
        const auto values = optionalArray(key);
        if (!values)
            return std::nullopt;
        return decodeList<T>(*values, recordDecoder<T>(key));
    }

    template <typename E>
    [[nodiscard]] static E enumValue(const QString& text, QAnyStringView key)
    {
        const auto value = enumFromString<E>(text);
        if (!value)
            throw JsonDecodeError(JsonDecodeError::Code::invalidValue, key.toString(),
                                  QStringLiteral("Unknown value \"%1\".").arg(text));
        return *value;
    }

private:
    template <typename T>
    [[nodiscard]] static auto recordDecoder(QAnyStringView key)
    {
        return [key](QJsonValueConstRef v, const JsonReader& reader) {
            if (!v.isObject())
                throw JsonDecodeError(JsonDecodeError::Code::wrongType, key.toString());
            return T::fromJson(v.toObject(), reader.dateCoding());
        };
    }

    // The member as it stands in the object; valid while the reader lives.
    [[nodiscard]] QJsonValueConstRef required(QAnyStringView key) const;
    [[nodiscard]] std::optional<QJsonValueConstRef> present(QAnyStringView key) const;

    template <typename T, typename Decode>
    [[nodiscard]] QList<T> decodeList(const QJsonArray& values, Decode decode) const
    {
        QList<T> result;
        result.reserve(values.size());
        for (const QJsonValueConstRef value : values)
            result.append(decode(value, *this));
        return result;
    }

    std::optional<QJsonObject> m_held;
    const QJsonObject* m_object;
    DateCoding m_dates;
};

// Writing of one record. Optionals that are none are left out.
class JsonWriter
{
public:
    explicit JsonWriter(DateCoding dates = DateCoding::referenceSeconds)
        : m_dates(dates)
    {
    }

    [[nodiscard]] DateCoding dateCoding() const { return m_dates; }
    [[nodiscard]] const QJsonObject& object() const { return m_object; }

    JsonWriter& set(QStringView key, const QString& value);
    JsonWriter& set(QStringView key, const char16_t* value) { return set(key, QString::fromUtf16(value)); }
    // A narrow literal would otherwise silently become a bool.
    JsonWriter& set(QStringView key, const char* value) = delete;
    JsonWriter& set(QStringView key, bool value);
    JsonWriter& set(QStringView key, int value);
    JsonWriter& set(QStringView key, qint64 value);
    JsonWriter& set(QStringView key, double value);
    JsonWriter& set(QStringView key, const QDateTime& value);
    JsonWriter& set(QStringView key, const QUuid& value);
    JsonWriter& set(QStringView key, const QStringList& value);
    JsonWriter& set(QStringView key, const QJsonValue& value);
    JsonWriter& set(QStringView key, const QJsonObject& value) { return set(key, QJsonValue(value)); }
    JsonWriter& set(QStringView key, const QJsonArray& value) { return set(key, QJsonValue(value)); }

    template <typename E>
    requires std::is_enum_v<E> JsonWriter& set(QStringView key, E value) { return set(key, enumToString(value)); }

    template <typename T>
    JsonWriter& set(QStringView key, const std::optional<T>& value)
    {
        if (value)
            set(key, *value);
        return *this;
    }

    // A list of enumerations as their raw texts.
    template <typename E>
    requires std::is_enum_v<E> JsonWriter& set(QStringView key, const QList<E>& values)
    {
        QJsonArray array;
        for (const E value : values)
            array.append(enumToString(value));
        return set(key, array);
    }

    // A list of records with `QJsonObject toJson(DateCoding) const`.
    template <typename T>
        requires requires(const T& t, DateCoding c)
        {
            {
                t.toJson(c)
                } -> std::convertible_to<QJsonObject>;
        }
    JsonWriter& set(QStringView key, const QList<T>& values)
    {
        QJsonArray array;
        for (const T& value : values)
            array.append(value.toJson(m_dates));
        return set(key, array);
    }

private:
    QJsonObject m_object;
    DateCoding m_dates;
};

} // namespace qm
