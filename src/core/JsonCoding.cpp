#include "core/JsonCoding.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace qm {

namespace json {

namespace {

constexpr double maxExactInteger = 9007199254740992.0; // 2^53

std::optional<QDateTime> parseAnyIso8601(QStringView text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:?\d{2})$)"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    QString normalised = text.toString();
    // Qt reads at most milliseconds; longer fractions (provider timestamps) are cut.
    static const QRegularExpression longFraction(QStringLiteral(R"((\.\d{3})\d+)"));
    normalised.replace(longFraction, QStringLiteral("\\1"));
    const QDateTime parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

bool hasFraction(QStringView text)
{
    static const QRegularExpression fraction(QStringLiteral(R"(T\d{2}:\d{2}:\d{2}\.)"));
    return fraction.match(text).hasMatch();
}

// Any date of the right form, encodable or not, so that JsonReader can tell a
// date out of range from a value of the wrong form.
std::optional<QDateTime> decodeAnyDate(const QJsonValue& value, DateCoding coding)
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
    const double msecs = std::round(value.toDouble() * 1000.0);
    if (std::fabs(msecs) > maxExactInteger)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs) + referenceDateOffset * 1000, QTimeZone::utc());
}

} // namespace

bool isEncodableDate(const QDateTime& date)
{
    if (!date.isValid())
        return false;
    const int year = date.toUTC().date().year();
    return year >= 1 && year <= 9999;
}

QJsonValue encodeDate(const QDateTime& date, DateCoding coding)
{
    if (coding == DateCoding::iso8601)
        return formatIso8601(date);
    if (coding == DateCoding::iso8601Seconds)
        return formatIso8601Seconds(date);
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
    return utc.addMSecs(-utc.time().msec()).toString(Qt::ISODate);
}

std::optional<QDateTime> parseIso8601Seconds(QStringView text)
{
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
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps integer literals as 64-bit integers, so toInteger() is exact
    // for the whole 64-bit range; for a fraction or a number outside it the
    // two fallbacks come back, and they differ.
    const qint64 number = value.toInteger(0);
    if (number != value.toInteger(1))
        return std::nullopt;
    return number;
}

} // namespace json

namespace {

[[noreturn]] void wrongType(QStringView key)
{
    throw JsonDecodeError(JsonDecodeError::Code::wrongType, key.toString());
}

bool absent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

QJsonObject objectAt(QStringView key, const QJsonValue& value)
{
    if (!value.isObject())
        wrongType(key);
    return value.toObject();
}

QJsonArray arrayAt(QStringView key, const QJsonValue& value)
{
    if (!value.isArray())
        wrongType(key);
    return value.toArray();
}

QStringList toStringList(const QJsonArray& array, QStringView key)
{
    QStringList result;
    result.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isString())
            wrongType(key);
        result.append(value.toString());
    }
    return result;
}

} // namespace

JsonReader::JsonReader(QJsonObject object, DateCoding dates)
    : m_object(std::move(object))
    , m_dates(dates)
{
}

QJsonObject JsonReader::parseObject(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw JsonDecodeError(JsonDecodeError::Code::malformedDocument, {}, error.errorString());
    return document.object();
}

bool JsonReader::has(QStringView key) const
{
    return present(key).has_value();
}

std::optional<QJsonValue> JsonReader::present(QStringView key) const
{
    QJsonValue value = m_object.value(key);
    if (absent(value))
        return std::nullopt;
    return value;
}

QJsonValue JsonReader::required(QStringView key) const
{
    QJsonValue value = m_object.value(key);
    if (absent(value))
        throw JsonDecodeError(JsonDecodeError::Code::missingKey, key.toString());
    return value;
}

QString JsonReader::string(QStringView key) const
{
    const QJsonValue value = required(key);
    if (!value.isString())
        wrongType(key);
    return value.toString();
}

std::optional<QString> JsonReader::optionalString(QStringView key) const
{
    // One lookup: records are decoded by the thousand.
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        wrongType(key);
    return value->toString();
}

bool JsonReader::boolean(QStringView key) const
{
    const QJsonValue value = required(key);
    if (!value.isBool())
        wrongType(key);
    return value.toBool();
}

std::optional<bool> JsonReader::optionalBoolean(QStringView key) const
{
    return has(key) ? std::optional(boolean(key)) : std::nullopt;
}

qint64 JsonReader::integer(QStringView key) const
{
    const auto number = json::wholeNumber(required(key));
    if (!number)
        wrongType(key);
    return *number;
}

std::optional<qint64> JsonReader::optionalInteger(QStringView key) const
{
    return has(key) ? std::optional(integer(key)) : std::nullopt;
}

double JsonReader::number(QStringView key) const
{
    const QJsonValue value = required(key);
    if (!value.isDouble())
        wrongType(key);
    return value.toDouble();
}

std::optional<double> JsonReader::optionalNumber(QStringView key) const
{
    return has(key) ? std::optional(number(key)) : std::nullopt;
}

QDateTime JsonReader::date(QStringView key) const
{
    const QJsonValue value = required(key);
    if (const auto date = json::decodeDate(value, m_dates))
        return *date;
    if (json::decodeAnyDate(value, m_dates)) {
        throw JsonDecodeError(JsonDecodeError::Code::invalidValue, key.toString(),
                              QStringLiteral("The date is outside the years 1 to 9999."));
    }
    wrongType(key);
}

std::optional<QDateTime> JsonReader::optionalDate(QStringView key) const
{
    return has(key) ? std::optional(date(key)) : std::nullopt;
}

QUuid JsonReader::uuid(QStringView key) const
{
    const auto uuid = json::parseUuid(string(key));
    if (!uuid)
        throw JsonDecodeError(JsonDecodeError::Code::invalidValue, key.toString());
    return *uuid;
}

std::optional<QUuid> JsonReader::optionalUuid(QStringView key) const
{
    return has(key) ? std::optional(uuid(key)) : std::nullopt;
}

QJsonObject JsonReader::childObject(QStringView key) const
{
    return objectAt(key, required(key));
}

// One lookup each: records are decoded by the thousand.
std::optional<QJsonObject> JsonReader::optionalChildObject(QStringView key) const
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    return objectAt(key, *value);
}

QJsonArray JsonReader::array(QStringView key) const
{
    return arrayAt(key, required(key));
}

std::optional<QJsonArray> JsonReader::optionalArray(QStringView key) const
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    return arrayAt(key, *value);
}

QStringList JsonReader::stringList(QStringView key) const
{
    return toStringList(array(key), key);
}

std::optional<QStringList> JsonReader::optionalStringList(QStringView key) const
{
    const auto values = optionalArray(key);
    if (!values)
        return std::nullopt;
    return toStringList(*values, key);
}

JsonWriter& JsonWriter::set(QStringView key, const QJsonValue& value)
{
    m_object.insert(key, value);
    return *this;
}

JsonWriter& JsonWriter::set(QStringView key, const QString& value)
{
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

JsonWriter& JsonWriter::set(QStringView key, qint64 value)
{
    return set(key, QJsonValue(value));
}

JsonWriter& JsonWriter::set(QStringView key, double value)
{
    return set(key, QJsonValue(value));
}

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
