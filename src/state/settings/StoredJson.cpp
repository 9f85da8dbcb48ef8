/*
 * Moves JSON values in and out of the settings store and keeps a copy of bytes that could not all
 * be read. For malformed bytes read() throws, while arrayIn() and objectIn() return nothing and
 * leave the decision to the caller. settle() then writes the outcome, first the copy and then the
 * value.
 */
#include "state/settings/StoredJson.h"

#include "core/AppLogger.h"
#include "platform/SettingsStore.h"

#include <QJsonDocument>

namespace qm::StoredJson {

using namespace Qt::StringLiterals;

namespace {

// Copies `bytes` to a key of their own beside `key`, named after `at`, so
// that rewriting `key` loses nothing; returns that key.
QString keepAside(SettingsStore& settings, const QString& key, const QByteArray& bytes, const QDateTime& at)
{
    // UTC keeps the names in time order whatever the local zone, and the milliseconds tell apart
    // copies made within one second.
    const QString asideKey = key + u".unreadable-"_s + at.toUTC().toString(u"yyyyMMdd'T'HHmmsszzz'Z'"_s);
    settings.setData(asideKey, bytes);
    return asideKey;
}

} // namespace

std::optional<QByteArray> storedBytes(const SettingsStore& settings, const QString& key)
{
    std::optional<QByteArray> bytes = settings.data(key);
    // Empty bytes count as nothing stored; parsed as JSON they would make read() throw.
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QJsonValue> read(const SettingsStore& settings, const QString& key)
{
    const std::optional<QByteArray> bytes = storedBytes(settings, key);
    if (!bytes)
        return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Code::malformedDocument, key, parseError.errorString());
    if (document.isArray())
        return document.array();
    return document.object();
}

// Pass an array or an object: any other value, such as a number, is written as {}.
QByteArray bytes(const QJsonValue& value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return document.toJson(QJsonDocument::Compact);
}

void write(SettingsStore& settings, const QString& key, const QJsonValue& value)
{
    settings.setData(key, bytes(value));
}

// `key` only names the value in the error; it is not looked up in it.
QJsonObject object(const QJsonValue& value, const QString& key)
{
    if (!value.isObject())
        throw JsonDecodeError(JsonDecodeError::Code::wrongType, key);
    return value.toObject();
}

std::optional<QJsonArray> arrayIn(const QByteArray& bytes)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // "[]" gives an empty array, not nullopt, so an empty list stays distinct from bytes that hold
    // no list.
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

std::optional<QJsonObject> objectIn(const QByteArray& bytes)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

Decoded<QStringList> stringsEach(const QByteArray& bytes, const QString& key)
{
    return eachOf<QString>(bytes, [&key](const QJsonValue& element) {
        // toString() would turn the 7 in ["a", 7] into an empty string, so it has to be refused
        // first.
        if (!element.isString())
            throw JsonDecodeError(JsonDecodeError::Code::wrongType, key);
        return element.toString();
    });
}

void settle(SettingsStore& settings, const QString& key, const std::optional<QByteArray>& aside,
            const std::optional<QByteArray>& readable, const QDateTime& at)
{
    // The copy goes first, so that the old value is still under `key` if the program stops in
    // between.
    if (aside) {
        const QString asideKey = keepAside(settings, key, *aside, at);
        AppLogger::general().error(u"Some of the stored \"%1\" could not be read; the stored value was kept as %2"_s,
                                   pub(key), pub(asideKey));
    }
    settings.setData(key, readable);
}

} // namespace qm::StoredJson
