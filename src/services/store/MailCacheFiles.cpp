#include "services/store/MailCacheFiles.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "core/JsonDecodeError.h"
#include "core/JsonEntriesDocument.h"
#include "core/WorkerPool.h"
#include "platform/SettingsStore.h"
#include "services/content/EncodedWords.h"
#include "services/security/EncryptionService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QtConcurrent>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr int formatVersion = 1;

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::general().error(u"Failed to read %1: %2"_s, pub(path), pub(file.errorString()));
        return std::nullopt;
    }
    return file.readAll();
}

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    AppLogger::general().error(u"Failed to write %1: %2"_s, pub(path), pub(file.errorString()));
    return false;
}

// The document is split into its entries, which are parsed in parallel.
QList<QJsonValue> entriesOf(const QByteArray& document)
{
    const std::optional<JsonEntriesDocument> parsed = JsonEntriesDocument::parse(document);
    std::optional<QList<QJsonValue>> entries = parsed ? parsed->array(u"emails") : std::nullopt;
    if (!entries)
        throw JsonDecodeError(JsonDecodeError::Code::malformedDocument, u"emails"_s);
    return std::move(*entries);
}

QByteArray idsDocument(const QList<EmailsByKey::Shared>& emails)
{
    QJsonArray ids;
    for (const EmailsByKey::Shared& email : emails)
        ids.append(email->id);
    return QJsonDocument(ids).toJson(QJsonDocument::Compact);
}

} // namespace

MailCacheFiles::MailCacheFiles(QString folder, const EncryptionService& encryption)
    : m_folder(std::move(folder))
    , m_encryption(&encryption)
{
}

std::optional<QString> MailCacheFiles::folderBeside(const SettingsStore& settings)
{
    if (settings.filePath().isEmpty())
        return std::nullopt;
    return QFileInfo(settings.filePath()).absolutePath();
}

QString MailCacheFiles::cachePath() const
{
    return m_folder + u'/' + cacheFileName.toString();
}

QString MailCacheFiles::processedIdsPath() const
{
    return m_folder + u'/' + processedIdsFileName.toString();
}

std::optional<MailCacheFiles::Contents> MailCacheFiles::readCache() const
{
    const std::optional<SealedEntries> entries = readSealed();
    if (!entries)
        return std::nullopt;
    return unsealAll(*entries);
}

std::optional<MailCacheFiles::SealedEntries> MailCacheFiles::readSealed() const
{
    const std::optional<QByteArray> document = readFile(cachePath());
    if (!document)
        return std::nullopt;
    return entriesOf(*document);
}

MailCacheFiles::Contents MailCacheFiles::unsealAll(const SealedEntries& entries) const
{
    // Unsealing and decoding is most of the work, and each entry is on its own.
    QList<std::optional<Email>> emails = QtConcurrent::blockingMapped<QList<std::optional<Email>>>(
        &workerPool(), entries, [this](const QJsonValue& entry) { return unseal(entry); });
    Contents contents;
    contents.emails.reserve(emails.size());
    for (std::optional<Email>& email : emails) {
        if (!email) {
            ++contents.skipped;
            continue;
        }
        const EmailKey key = email->key();
        contents.emails.insert(key, std::move(*email));
    }
    return contents;
}

EmailsByKey MailCacheFiles::unsealNewest(const SealedEntries& entries, const QDateTime& oldest,
                                         const QSet<QString>& ids) const
{
    EmailsByKey newest;
    bool pastOldest = false;
    for (const QJsonValue& entry : entries) {
        if (pastOldest && !ids.contains(entry.toObject().value(u"id").toString()))
            continue;
        std::optional<Email> email = unseal(entry);
        if (!email)
            continue;
        const bool received = email->receivedDate > oldest;
        pastOldest = pastOldest || !received;
        if (received || ids.contains(email->id)) {
            const EmailKey key = email->key();
            newest.insert(key, std::move(*email));
        }
    }
    return newest;
}

std::optional<MailCacheFiles::Counts> MailCacheFiles::countCache() const
{
    const std::optional<QByteArray> document = readFile(cachePath());
    if (!document)
        return std::nullopt;
    try {
        Counts counts;
        for (const QJsonValue& entry : entriesOf(*document)) {
            ++counts.emails;
            const QJsonValue inInbox = entry.toObject().value(u"inInbox");
            if (!inInbox.isBool() || inInbox.toBool())
                ++counts.inInbox;
        }
        return counts;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

std::optional<QSet<QString>> MailCacheFiles::readProcessedIds() const
{
    const std::optional<QByteArray> document = readFile(processedIdsPath());
    if (!document)
        return std::nullopt;
    const QJsonDocument parsed = QJsonDocument::fromJson(*document);
    if (!parsed.isArray())
        throw JsonDecodeError(JsonDecodeError::Code::malformedDocument, processedIdsFileName.toString());
    const QJsonArray ids = parsed.array();
    QSet<QString> result;
    result.reserve(ids.size());
    for (const QJsonValue& id : ids) {
        if (!id.isString())
            throw JsonDecodeError(JsonDecodeError::Code::wrongType, processedIdsFileName.toString());
        result.insert(id.toString());
    }
    return result;
}

bool MailCacheFiles::write(const EmailsByKey& cache) const
{
    return writeKept(newest(cache, capacity));
}

bool MailCacheFiles::writeKept(const QList<EmailsByKey::Shared>& kept) const
{
    QByteArray sealed;
    try {
        sealed = encodeCache(kept);
    } catch (const QUnhandledException& failure) {
        AppLogger::general().error(u"Failed to seal the categorized email cache: %1"_s,
                                   pub(errorDescription(failure.exception())));
        return false;
    } catch (const std::exception& failure) {
        AppLogger::general().error(u"Failed to seal the categorized email cache: %1"_s, pub(errorDescription(failure)));
        return false;
    }
    if (!QDir().mkpath(m_folder)) {
        AppLogger::general().error(u"Failed to create %1"_s, pub(m_folder));
        return false;
    }
    const bool idsWritten = writeAtomically(processedIdsPath(), idsDocument(kept));
    return writeAtomically(cachePath(), sealed) && idsWritten;
}

QList<EmailsByKey::Shared> MailCacheFiles::newest(const EmailsByKey& cache, qsizetype count)
{
    // Sorting (date, position) pairs keeps the comparisons cheap and the
    // order of equal dates that of the hash.
    std::vector<std::pair<qint64, const EmailsByKey::Shared*>> order;
    order.reserve(size_t(cache.size()));
    for (auto it = cache.cbegin(); it != cache.cend(); ++it)
        order.emplace_back(it->receivedDate.toMSecsSinceEpoch(), &it.shared());
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<EmailsByKey::Shared> kept;
    kept.reserve(std::min(count, cache.size()));
    for (const auto& [date, email] : order) {
        if (kept.size() == count)
            break;
        kept.append(*email);
    }
    return kept;
}

QByteArray MailCacheFiles::encodeCache(const QList<EmailsByKey::Shared>& emails) const
{
    // Each entry is sealed and written out on its own, in parallel; the
    // document is then only joined.
    const QList<QByteArray> entries = QtConcurrent::blockingMapped<QList<QByteArray>>(
        &workerPool(), emails, [this](const EmailsByKey::Shared& email) { return seal(*email); });
    QByteArray document =
        QByteArrayLiteral(R"({"version":)") + QByteArray::number(formatVersion) + QByteArrayLiteral(R"(,"emails":[)");
    qsizetype size = document.size() + 2;
    for (const QByteArray& entry : entries)
        size += entry.size() + 1;
    document.reserve(size);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0)
            document.append(',');
        document.append(entries.at(i));
    }
    document.append("]}");
    return document;
}

QByteArray MailCacheFiles::seal(const Email& email) const
{
    const QByteArray record = QJsonDocument(email.toJson()).toJson(QJsonDocument::Compact);
    const QByteArray sealed = m_encryption->encryptEmailBody(QString::fromUtf8(record));
    QJsonObject entry{{u"id"_s, email.id}, {u"sealed"_s, QString::fromLatin1(sealed.toBase64())}};
    if (email.inInbox)
        entry.insert(u"inInbox"_s, *email.inInbox);
    return QJsonDocument(entry).toJson(QJsonDocument::Compact);
}

std::optional<Email> MailCacheFiles::unseal(const QJsonValue& entry) const
{
    const QJsonValue sealed = entry.toObject().value(u"sealed");
    if (!sealed.isString())
        return std::nullopt;
    const auto bytes =
        QByteArray::fromBase64Encoding(sealed.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    try {
        const QString record = m_encryption->decryptEmailBody(*bytes);
        Email email = Email::fromJson(JsonReader::parseObject(record.toUtf8()));
        // Cached by earlier versions as the headers wrote them.
        EncodedWords::decodeHeaderTexts(email);
        return email;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace qm
