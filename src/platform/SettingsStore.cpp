#include "platform/SettingsStore.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "core/WorkerPool.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>

namespace qm {

namespace {

using namespace Qt::StringLiterals;

constexpr int documentVersion = 1;

QJsonObject encodeValue(const SettingsStore::Value& value)
{
    QJsonObject entry;
    std::visit(
        [&entry](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
            entry = {{u"type"_s, u"bool"_s}, {u"value"_s, v}};
        } else if constexpr (std::is_same_v<T, qint64>) {
            // Text keeps all 64 bits; a JSON number would not.
            entry = {{u"type"_s, u"integer"_s}, {u"value"_s, QString::number(v)}};
        } else if constexpr (std::is_same_v<T, double>) {
            entry = {{u"type"_s, u"double"_s}, {u"value"_s, v}};
        } else if constexpr (std::is_same_v<T, QString>) {
            entry = {{u"type"_s, u"string"_s}, {u"value"_s, v}};
        } else if constexpr (std::is_same_v<T, QByteArray>) {
            entry = {{u"type"_s, u"data"_s}, {u"value"_s, QString::fromLatin1(v.toBase64())}};
        } else if constexpr (std::is_same_v<T, QDateTime>) {
            entry = {{u"type"_s, u"date"_s}, {u"value"_s, json::formatIso8601(v)}};
        } else {
            entry = {{u"type"_s, u"json"_s}, {u"value"_s, v}};
        }
        },
        value);
    return entry;
}

std::optional<SettingsStore::Value> decodeValue(const QJsonValue& stored)
{
    const QJsonObject entry = stored.toObject();
    const QString type = entry.value(u"type").toString();
    const QJsonValue value = entry.value(u"value");
    if (type == u"bool" && value.isBool())
        return value.toBool();
    if (type == u"integer" && value.isString()) {
        static const QRegularExpression strictInteger(u"^-?[0-9]+$"_s);
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok);
        if (ok && strictInteger.match(value.toString()).hasMatch())
            return number;
    }
    if (type == u"double" && value.isDouble())
        return value.toDouble();
    if (type == u"string" && value.isString())
        return value.toString();
    if (type == u"data" && value.isString()) {
        auto decoded =
            QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return *decoded;
    }
    if (type == u"date" && value.isString()) {
        if (auto date = json::parseIso8601(value.toString()))
            return *date;
    }
    if (type == u"json" && !value.isUndefined())
        return value;
    return std::nullopt;
}

// A short write (disk full, size limit) must not be committed as the whole document.
bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    if (!written)
        file.cancelWriting();
    if (!written || !file.commit()) {
        AppLogger::general().error(u"Failed to save settings to %1: %2"_s, pub(path), pub(file.errorString()));
        return false;
    }
    return true;
}

// Equal, and read back alike: a date in another zone is the same instant,
// but whoever set it reads back the zone they gave.
bool isSameValue(const SettingsStore::Value& stored, const SettingsStore::Value& value)
{
    if (!(stored == value))
        return false;
    const auto* date = std::get_if<QDateTime>(&stored);
    return !date
           || (date->timeSpec() == std::get<QDateTime>(value).timeSpec()
               && date->offsetFromUtc() == std::get<QDateTime>(value).offsetFromUtc());
}

bool isDateEntry(const QJsonValue& stored)
{
    return stored.toObject().value(u"type").toString() == u"date";
}

const QString dateRangeProblem = u"not a date in the years 1 to 9999"_s;

// Takes every entry of `entries` into `values`; returns why the document is
// unreadable, or nothing.
QString readValues(const QJsonObject& entries, QHash<QString, SettingsStore::Value>& values)
{
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (const auto value = decodeValue(it.value())) {
            values.insert(it.key(), *value);
            continue;
        }
        // Earlier versions wrote a date outside the years 1 to 9999 as empty
        // text: such a value costs its own key, not every other setting.
        if (!isDateEntry(it.value()))
            return u"unreadable value for key \"%1\""_s.arg(it.key());
        AppLogger::general().error(u"Ignored the setting \"%1\": %2"_s, pub(it.key()), pub(dateRangeProblem));
    }
    return {};
}

// Takes the document `bytes` into `values`; returns why it is unreadable, or
// nothing. Takes nothing from an unreadable one.
QString readDocument(const QByteArray& bytes, QHash<QString, SettingsStore::Value>& values)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    const QJsonValue entries = document.object().value(u"values");
    QString problem;
    if (parseError.error != QJsonParseError::NoError)
        problem = parseError.errorString();
    else if (!document.isObject())
        problem = u"the document is not a JSON object"_s;
    else if (!entries.isObject())
        problem = u"\"values\" is not a JSON object"_s;
    else
        problem = readValues(entries.toObject(), values);
    if (!problem.isEmpty())
        values.clear();
    return problem;
}

// The file's bytes; none when it cannot be opened, with why in `problem`.
std::optional<QByteArray> readFile(const QString& path, QString& problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

// ".corrupt-<time>" after the document's name; a second one within the same
// second gets a number too, so that no earlier one is replaced.
QString unusedAsideName(const QString& filePath)
{
    const QString base = filePath + u".corrupt-"_s + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss"_s);
    QString name = base;
    for (int n = 2; QFile::exists(name); ++n)
        name = base + u'-' + QString::number(n);
    return name;
}

} // namespace

SettingsStore::SettingsStore(QString filePath)
    : m_filePath(std::move(filePath))
{
    load();
}

SettingsStore::~SettingsStore()
{
    waitForBackgroundWrites();
}

QString SettingsStore::pathIn(const QString& configFolder)
{
    return configFolder + u"/preferences.json"_s;
}

QString SettingsStore::goodCopyPath(const QString& filePath)
{
    const QFileInfo info(filePath);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    return info.path() + u'/' + info.completeBaseName() + u".last-good"_s + suffix;
}

void SettingsStore::load()
{
    if (!QFile::exists(m_filePath))
        return;
    QString problem;
    if (const std::optional<QByteArray> bytes = readFile(m_filePath, problem))
        problem = readDocument(*bytes, m_values);
    if (problem.isEmpty())
        return;
    const QString asideName = unusedAsideName(m_filePath);
    QFile::rename(m_filePath, asideName);
    m_loadError = u"The settings file could not be read (%1). It was kept as %2."_s.arg(problem, asideName);
    if (restoreGoodCopy())
        m_loadError += u" The settings were restored from their last good copy, %1."_s.arg(goodCopyPath(m_filePath));
    else
        m_loadError += u" No good copy of it could be read, so the settings start from their defaults."_s;
    AppLogger::general().error(u"Failed to load settings: %1"_s, pub(m_loadError));
}

bool SettingsStore::restoreGoodCopy()
{
    QString problem;
    const std::optional<QByteArray> bytes = readFile(goodCopyPath(m_filePath), problem);
    if (!bytes || !readDocument(*bytes, m_values).isEmpty())
        return false;
    m_goodCopy = *bytes;
    // Back in its place at once: a start that ends before the first change
    // must not leave the program without its document.
    return write();
}

bool SettingsStore::write()
{
    return writeValues(m_values);
}

bool SettingsStore::writeValues(const QHash<QString, Value>& stored)
{
    if (m_filePath.isEmpty())
        return true;
    QJsonObject values;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        values.insert(it.key(), encodeValue(it.value()));
    const QJsonObject document{{u"version"_s, documentVersion}, {u"values"_s, values}};
    const QByteArray bytes = QJsonDocument(document).toJson();
    if (!writeAtomically(m_filePath, bytes))
        return false;
    keepGoodCopy(bytes);
    return true;
}

void SettingsStore::keepGoodCopy(const QByteArray& bytes)
{
    if (bytes == m_goodCopy)
        return;
    // Only a document that reads back whole may become the fallback.
    QHash<QString, Value> check;
    const QString problem = readDocument(bytes, check);
    if (!problem.isEmpty()) {
        AppLogger::general().error(u"The settings just written do not read back (%1); their last good copy is kept"_s,
                                   pub(problem));
        return;
    }
    // Without it the document is still written: the copy is only a fallback.
    if (writeAtomically(goodCopyPath(m_filePath), bytes))
        m_goodCopy = bytes;
}

bool SettingsStore::change(const QString& key, std::optional<Value> value)
{
    ++m_writes[key];
    if (value) {
        const auto it = m_values.constFind(key);
        if (it != m_values.cend() && isSameValue(*it, *value))
            return false;
        m_values.insert(key, std::move(*value));
    } else if (!m_values.remove(key)) {
        return false;
    }
    ++m_revision;
    return true;
}

bool SettingsStore::put(const QString& key, std::optional<Value> value)
{
    {
        const QMutexLocker lock(&m_mutex);
        // Setting what is already on disk writes nothing: the start-up sets
        // many switches to the values it has just read.
        if (!change(key, std::move(value)) && m_writtenRevision == m_revision)
            return true;
    }
    return writeLatest().succeeded;
}

SettingsStore::Written SettingsStore::writeLatest()
{
    const QMutexLocker writing(&m_writeMutex);
    QHash<QString, Value> values;
    Written written;
    {
        const QMutexLocker lock(&m_mutex);
        // A write asked for from now on must come after this one's snapshot.
        m_writeQueued = false;
        if (m_writtenRevision == m_revision) {
            written.revision = m_revision;
            return written;
        }
        values = m_values;
        written.revision = m_revision;
    }
    written.succeeded = writeValues(values);
    if (written.succeeded) {
        const QMutexLocker lock(&m_mutex);
        m_writtenRevision = std::max(m_writtenRevision, written.revision);
    }
    return written;
}

void SettingsStore::setDataInBackground(const QString& key, QByteArray value, std::function<void()> failed)
{
    putInBackground(key, Value(std::move(value)), std::move(failed));
}

void SettingsStore::putInBackground(const QString& key, std::optional<Value> value, std::function<void()> failed)
{
    const QMutexLocker lock(&m_mutex);
    const bool changed = change(key, std::move(value));
    if (m_filePath.isEmpty() || (!changed && m_writtenRevision == m_revision))
        return;
    if (failed)
        m_failureHandlers.append({m_revision, std::move(failed)});
    // A write waiting to start will take this change with it.
    if (m_writeQueued)
        return;
    m_writeQueued = true;
    ++m_backgroundWrites;
    workerPool().start([this] { writeInBackground(); });
}

void SettingsStore::writeInBackground()
{
    const Written written = writeLatest();
    QList<std::function<void()>> failures;
    {
        const QMutexLocker lock(&m_mutex);
        while (!m_failureHandlers.isEmpty() && m_failureHandlers.constFirst().first <= written.revision) {
            std::function<void()> handler = m_failureHandlers.takeFirst().second;
            if (!written.succeeded)
                failures.append(std::move(handler));
        }
    }
    for (const auto& failed : std::as_const(failures))
        failed();
    const QMutexLocker lock(&m_mutex);
    --m_backgroundWrites;
    m_backgroundWritesEnded.wakeAll();
}

void SettingsStore::waitForBackgroundWrites()
{
    QMutexLocker lock(&m_mutex);
    while (m_backgroundWrites > 0)
        m_backgroundWritesEnded.wait(&m_mutex);
}

template <typename T>
std::optional<T> SettingsStore::get(const QString& key) const
{
    const QMutexLocker lock(&m_mutex);
    ++m_reads[key];
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    if (const T* value = std::get_if<T>(&*it))
        return *value;
    return std::nullopt;
}

bool SettingsStore::contains(const QString& key) const
{
    const QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QStringList SettingsStore::keys() const
{
    const QMutexLocker lock(&m_mutex);
    return m_values.keys();
}

int SettingsStore::readCount(const QString& key) const
{
    const QMutexLocker lock(&m_mutex);
    return m_reads.value(key);
}

int SettingsStore::writeCount(const QString& key) const
{
    const QMutexLocker lock(&m_mutex);
    return m_writes.value(key);
}

std::optional<bool> SettingsStore::boolValue(const QString& key) const
{
    return get<bool>(key);
}
std::optional<qint64> SettingsStore::integer(const QString& key) const
{
    return get<qint64>(key);
}
std::optional<QString> SettingsStore::string(const QString& key) const
{
    return get<QString>(key);
}
std::optional<QByteArray> SettingsStore::data(const QString& key) const
{
    return get<QByteArray>(key);
}
std::optional<QDateTime> SettingsStore::date(const QString& key) const
{
    return get<QDateTime>(key);
}
std::optional<QJsonValue> SettingsStore::json(const QString& key) const
{
    return get<QJsonValue>(key);
}

std::optional<double> SettingsStore::real(const QString& key) const
{
    if (const auto whole = integer(key))
        return double(*whole);
    return get<double>(key);
}

// Written, a date out of range would read back as no date at all.
static bool refusesDate(const QString& key, const std::optional<QDateTime>& value)
{
    if (!value || json::isEncodableDate(*value))
        return false;
    AppLogger::general().error(u"Refused the setting \"%1\": %2"_s, pub(key), pub(dateRangeProblem));
    return true;
}

template <typename T>
static std::optional<SettingsStore::Value> wrap(const std::optional<T>& value)
{
    return value ? std::optional<SettingsStore::Value>(*value) : std::nullopt;
}

bool SettingsStore::setBool(const QString& key, std::optional<bool> value)
{
    return put(key, wrap(value));
}
bool SettingsStore::setInteger(const QString& key, std::optional<qint64> value)
{
    return put(key, wrap(value));
}
bool SettingsStore::setReal(const QString& key, std::optional<double> value)
{
    return put(key, wrap(value));
}
bool SettingsStore::setString(const QString& key, const std::optional<QString>& value)
{
    return put(key, wrap(value));
}
bool SettingsStore::setData(const QString& key, const std::optional<QByteArray>& value)
{
    return put(key, wrap(value));
}
bool SettingsStore::setDate(const QString& key, const std::optional<QDateTime>& value)
{
    return !refusesDate(key, value) && put(key, wrap(value));
}
void SettingsStore::setIntegerInBackground(const QString& key, std::optional<qint64> value)
{
    putInBackground(key, wrap(value), {});
}
bool SettingsStore::setDateInBackground(const QString& key, const std::optional<QDateTime>& value)
{
    if (refusesDate(key, value))
        return false;
    putInBackground(key, wrap(value), {});
    return true;
}
bool SettingsStore::setJson(const QString& key, const std::optional<QJsonValue>& value)
{
    return put(key, wrap(value));
}
bool SettingsStore::remove(const QString& key)
{
    return put(key, std::nullopt);
}

} // namespace qm
