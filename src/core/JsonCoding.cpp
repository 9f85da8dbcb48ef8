/*
 * Converts dates, UUIDs and whole numbers to and from JSON values, and reads and writes the
 * members of one JSON object on top of that. On reading, a lookup yields a reference into the
 * object, and a helper per type checks it and copies the value out. Required and optional
 * accessors share those helpers and differ only in how they take an absent or null member. Faults
 * leave the reader as JsonDecodeError, while the free functions return none instead. On writing,
 * the typed setters turn their value into a QJsonValue and pass it to the one setter that inserts.
 */
#include "core/JsonCoding.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace qm {

namespace json {

namespace {

// Up to this size a double holds every whole number, so the millisecond count in decodeAnyDate
// converts to qint64 exactly and leaves ample room for adding the offset.
constexpr double maxExactInteger = 9007199254740992.0; // 2^53

std::optional<QDateTime> parseAnyIso8601(QStringView text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:?\d{2})$)"));
    // The pattern demands an offset because Qt would read a text without one as local time.
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    QString normalised = text.toString();
    // Qt reads at most milliseconds; longer fractions (provider timestamps) are cut.
    static const QRegularExpression longFraction(QStringLiteral(R"((\.\d{3})\d+)"));
    // For example, .123456Z becomes .123Z, cut and not rounded; three digits or fewer do not match
    // and stay as they are.
    normalised.replace(longFraction, QStringLiteral("\\1"));
    const QDateTime parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    // The pattern checks only digits and separators, so a month 13 gets this far and is refused
    // here.
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

template <typename Value>
std::optional<qint64> wholeNumberIn(const Value& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps integer literals as 64-bit integers, so toInteger() is exact
    // for the whole 64-bit range; for a fraction or a number outside it the
    // two fallbacks come back, and they differ.
    const qint64 number = value.toInteger(0);
    // For 1.5 the two calls give 0 and 1, so there is no whole number; for 3.0 both give 3.
    if (number != value.toInteger(1))
        return std::nullopt;
    return number;
}

// Looks only for the point after the seconds, so .000 counts as a fraction too. The rest of the
// form is left to parseAnyIso8601.
bool hasFraction(QStringView text)
{
    static const QRegularExpression fraction(QStringLiteral(R"(T\d{2}:\d{2}:\d{2}\.)"));
    return fraction.match(text).hasMatch();
}

// Any date of the right form, encodable or not, so that JsonReader can tell a
// date out of range from a value of the wrong form. `Value` is a QJsonValue or
// a member read in place (QJsonValueConstRef).
template <typename Value>
std::optional<QDateTime> decodeAnyDate(const Value& value, DateCoding coding)
{
    if (coding != DateCoding::referenceSeconds) {
        if (!value.isString())
            return std::nullopt;
        if (coding == DateCoding::iso8601Seconds && hasFraction(value.toString()))
            return std::nullopt;
        return parseAnyIso8601(value.toString());
    }
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    // Rounding absorbs binary noise: 1.005 * 1000.0 is slightly below 1005, and a bare cast would
    // cut it to 1004.
    const double msecs = std::round(value.toDouble() * 1000.0);
    // This has to come before the cast, since converting a double outside the range of qint64 is
    // undefined behaviour.
    if (std::fabs(msecs) > maxExactInteger)
        return std::nullopt;
    // Moves the count from 2001 to the Unix epoch: a value of 0 becomes 978307200000 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs) + referenceDateOffset * 1000, QTimeZone::utc());
}

} // namespace

bool isEncodableDate(const QDateTime& date)
{
    if (!date.isValid())
        return false;
    // The year is taken in UTC because the ISO texts are written in UTC; the local year can differ
    // near either limit.
    const int year = date.toUTC().date().year();
    return year >= 1 && year <= 9999;
}

QJsonValue encodeDate(const QDateTime& date, DateCoding coding)
{
    if (coding == DateCoding::iso8601)
        return formatIso8601(date);
    if (coding == DateCoding::iso8601Seconds)
        return formatIso8601Seconds(date);
    // The reverse of the shift in decodeAnyDate: 1500 ms after the start of 2001 gives 1.5.
    const qint64 msecs = date.toMSecsSinceEpoch() - referenceDateOffset * 1000;
    return double(msecs) / 1000.0;
}

std::optional<QDateTime> decodeDate(const QJsonValue& value, DateCoding coding)
{
    const std::optional<QDateTime> date = decodeAnyDate(value, coding);
    if (!date || !isEncodableDate(*date))
        return std::nullopt;
    return date;
}

QString formatIso8601(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    const auto format = utc.time().msec() == 0 ? Qt::ISODate : Qt::ISODateWithMs;
    return utc.toString(format);
}

std::optional<QDateTime> parseIso8601(QStringView text)
{
    const std::optional<QDateTime> date = parseAnyIso8601(text);
    if (!date || !isEncodableDate(*date))
        return std::nullopt;
    return date;
}

QString formatIso8601Seconds(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    // msec() counts from the start of the second, so the cut goes to the earlier second before
    // 1970 as well.
    return utc.addMSecs(-utc.time().msec()).toString(Qt::ISODate);
}

std::optional<QDateTime> parseIso8601Seconds(QStringView text)
{
    // Tested on the text, because once parsed a .000 can no longer be told from no fraction at
    // all.
    if (hasFraction(text))
        return std::nullopt;
    return parseIso8601(text);
}

QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(QStringView text)
{
    // QUuid::fromString answers malformed text with a null UUID, not an error, so the form is
    // checked first. Both letter cases are accepted, though uuidText writes upper case.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    return wholeNumberIn(value);
}

} // namespace json

namespace {

// Being noreturn lets dateAt end on this call without returning a value.
[[noreturn]] void wrongType(QAnyStringView key)
{
    throw JsonDecodeError(JsonDecodeError::Code::wrongType, key.toString());
}

// QJsonObject finds a member by a Latin-1 or a UTF-16 key; a UTF-8 key
// (a plain "id") is Latin-1 when it is ASCII, as keys in code are.
QJsonObject::const_iterator find(const QJsonObject& object, QAnyStringView key)
{
    return key.visit([&object](auto view) {
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>) {
            const QLatin1StringView bytes(view.data(), view.size());
            if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
                return object.constFind(bytes);
            // Read byte by byte as Latin-1, a non-ASCII character such as é would become two
            // characters and miss its member, so the key is converted to UTF-16.
            return object.constFind(view.toString());
        } else {
            return object.constFind(view);
        }
    });
}

// As in the helpers below, the key serves only to name the member in the error; the value has
// already been found.
QString stringAt(QAnyStringView key, QJsonValueConstRef value)
{
    if (!value.isString())
        wrongType(key);
    return value.toString();
}

bool booleanAt(QAnyStringView key, QJsonValueConstRef value)
{
    if (!value.isBool())
        wrongType(key);
    return value.toBool();
}

qint64 integerAt(QAnyStringView key, QJsonValueConstRef value)
{
    // A fraction or a number beyond 64 bits is reported as wrongType, the same as a text would be.
    const auto number = json::wholeNumberIn(value);
    if (!number)
        wrongType(key);
    return *number;
}

double numberAt(QAnyStringView key, QJsonValueConstRef value)
{
    if (!value.isDouble())
        wrongType(key);
    return value.toDouble();
}

QDateTime dateAt(QAnyStringView key, QJsonValueConstRef value, DateCoding coding)
{
    // A value of the wrong form falls through to wrongType; a well-formed date outside the years
    // is an invalidValue.
    if (const auto date = json::decodeAnyDate(value, coding)) {
        if (json::isEncodableDate(*date))
            return *date;
        throw JsonDecodeError(JsonDecodeError::Code::invalidValue, key.toString(),
                              QStringLiteral("The date is outside the years 1 to 9999."));
    }
    wrongType(key);
}

QUuid uuidAt(QAnyStringView key, QJsonValueConstRef value)
{
    // A value that is no string throws wrongType inside stringAt; a string of the wrong form gives
    // invalidValue below.
    const auto uuid = json::parseUuid(stringAt(key, value));
    if (!uuid)
        throw JsonDecodeError(JsonDecodeError::Code::invalidValue, key.toString());
    return *uuid;
}

QJsonObject objectAt(QAnyStringView key, QJsonValueConstRef value)
{
    if (!value.isObject())
        wrongType(key);
    return value.toObject();
}

QJsonArray arrayAt(QAnyStringView key, QJsonValueConstRef value)
{
    if (!value.isArray())
        wrongType(key);
    return value.toArray();
}

// One element that is not a string, null included, fails the whole list, and the error names the
// array's key, not the position.
QStringList toStringList(const QJsonArray& array, QAnyStringView key)
{
    QStringList result;
    result.reserve(array.size());
    for (const QJsonValueConstRef value : array)
        result.append(stringAt(key, value));
    return result;
}

QStringList stringListAt(QAnyStringView key, QJsonValueConstRef value)
{
    return toStringList(arrayAt(key, value), key);
}

// An optional member read by `read(key, value)`: none when absent or null.
template <typename Read>
auto optionalAt(QAnyStringView key, std::optional<QJsonValueConstRef> value, Read read)
    -> std::optional<decltype(read(key, *value))>
{
    // Only an absent or null member gives none; one of the wrong type still throws from `read`.
    if (!value)
        return std::nullopt;
    return read(key, *value);
}

} // namespace

JsonReader::JsonReader(const QJsonObject& object, DateCoding dates)
    : m_object(&object)
    , m_dates(dates)
{
}

// Members are initialised in the order the class declares them, so m_held is filled before
// m_object points into it. A copied reader would still point into the first one, hence the deleted
// copy operations.
JsonReader::JsonReader(QJsonObject&& object, DateCoding dates)
    : m_held(std::move(object))
    , m_object(&*m_held)
    , m_dates(dates)
{
}

QJsonObject JsonReader::parseObject(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A document that parses but has an array at the top is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw JsonDecodeError(JsonDecodeError::Code::malformedDocument, {}, error.errorString());
    return document.object();
}

bool JsonReader::has(QAnyStringView key) const
{
    return present(key).has_value();
}

std::optional<QJsonValueConstRef> JsonReader::present(QAnyStringView key) const
{
    const auto it = find(*m_object, key);
    if (it == m_object->constEnd())
        return std::nullopt;
    const QJsonValue::Type type = it->type();
    // Null counts as absent, so required() reports it as missingKey and not as wrongType, and
    // has() is false for it.
    if (type == QJsonValue::Null || type == QJsonValue::Undefined)
        return std::nullopt;
    return *it;
}

QJsonValueConstRef JsonReader::required(QAnyStringView key) const
{
    const auto value = present(key);
    if (!value)
        throw JsonDecodeError(JsonDecodeError::Code::missingKey, key.toString());
    return *value;
}

QString JsonReader::string(QAnyStringView key) const
{
    return stringAt(key, required(key));
}

std::optional<QString> JsonReader::optionalString(QAnyStringView key) const
{
    return optionalAt(key, present(key), stringAt);
}

bool JsonReader::boolean(QAnyStringView key) const
{
    return booleanAt(key, required(key));
}

std::optional<bool> JsonReader::optionalBoolean(QAnyStringView key) const
{
    return optionalAt(key, present(key), booleanAt);
}

qint64 JsonReader::integer(QAnyStringView key) const
{
    return integerAt(key, required(key));
}

std::optional<qint64> JsonReader::optionalInteger(QAnyStringView key) const
{
    return optionalAt(key, present(key), integerAt);
}

double JsonReader::number(QAnyStringView key) const
{
    return numberAt(key, required(key));
}

std::optional<double> JsonReader::optionalNumber(QAnyStringView key) const
{
    return optionalAt(key, present(key), numberAt);
}

QDateTime JsonReader::date(QAnyStringView key) const
{
    return dateAt(key, required(key), m_dates);
}

std::optional<QDateTime> JsonReader::optionalDate(QAnyStringView key) const
{
    // dateAt also needs the date coding, which optionalAt does not pass, so the lambda supplies
    // it.
    return optionalAt(key, present(key),
                      [this](QAnyStringView k, QJsonValueConstRef value) { return dateAt(k, value, m_dates); });
}

QUuid JsonReader::uuid(QAnyStringView key) const
{
    return uuidAt(key, required(key));
}

std::optional<QUuid> JsonReader::optionalUuid(QAnyStringView key) const
{
    return optionalAt(key, present(key), uuidAt);
}

QJsonObject JsonReader::childObject(QAnyStringView key) const
{
    return objectAt(key, required(key));
}

std::optional<QJsonObject> JsonReader::optionalChildObject(QAnyStringView key) const
{
    return optionalAt(key, present(key), objectAt);
}

QJsonArray JsonReader::array(QAnyStringView key) const
{
    return arrayAt(key, required(key));
}

std::optional<QJsonArray> JsonReader::optionalArray(QAnyStringView key) const
{
    return optionalAt(key, present(key), arrayAt);
}

QStringList JsonReader::stringList(QAnyStringView key) const
{
    return stringListAt(key, required(key));
}

std::optional<QStringList> JsonReader::optionalStringList(QAnyStringView key) const
{
    return optionalAt(key, present(key), stringListAt);
}

// The other setters end here. Inserting under a key already present replaces its value.
JsonWriter& JsonWriter::set(QStringView key, const QJsonValue& value)
{
    m_object.insert(key, value);
    return *this;
}

JsonWriter& JsonWriter::set(QStringView key, const QString& value)
{
    // The explicit QJsonValue selects the overload above; the bare QString would call this one
    // again without end.
    return set(key, QJsonValue(value));
}

JsonWriter& JsonWriter::set(QStringView key, bool value)
{
    return set(key, QJsonValue(value));
}

JsonWriter& JsonWriter::set(QStringView key, int value)
{
    return set(key, QJsonValue(value));
}

// Stored as a 64-bit integer and not through a double, so values beyond 2^53 read back exactly
// with integer().
JsonWriter& JsonWriter::set(QStringView key, qint64 value)
{
    return set(key, QJsonValue(value));
}

JsonWriter& JsonWriter::set(QStringView key, double value)
{
    return set(key, QJsonValue(value));
}

// The reader must use the same date coding: dateAt refuses a number where it expects text, and the
// reverse.
JsonWriter& JsonWriter::set(QStringView key, const QDateTime& value)
{
    return set(key, json::encodeDate(value, m_dates));
}

JsonWriter& JsonWriter::set(QStringView key, const QUuid& value)
{
    return set(key, json::uuidText(value));
}

JsonWriter& JsonWriter::set(QStringView key, const QStringList& value)
{
    return set(key, QJsonArray::fromStringList(value));
}

} // namespace qm
