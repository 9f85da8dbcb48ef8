#include "services/store/EmailRowCodec.h"

#include "core/JsonCoding.h"
#include "platform/sqlite/SqliteStatement.h"
#include "services/security/EncryptionService.h"
#include "services/store/DatabaseError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentMap>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Below this many rows spreading the work costs more than it saves.
constexpr qsizetype parallelThreshold = 64;

QString jsonText(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString addressesJson(const QList<EmailAddress>& addresses)
{
    QJsonArray array;
    for (const EmailAddress& address : addresses)
        array.append(address.address);
    return jsonText(array);
}

// One entry per address, null where the address has no display name, so the
// two lists always pair up position by position.
QString namesJson(const QList<EmailAddress>& addresses)
{
    QJsonArray array;
    for (const EmailAddress& address : addresses)
        array.append(address.name ? QJsonValue(*address.name) : QJsonValue(QJsonValue::Null));
    return jsonText(array);
}

std::optional<QByteArray> signalsData(const QList<PhishingSignal>& signalList)
{
    if (signalList.isEmpty())
        return std::nullopt;
    QJsonArray array;
    for (const PhishingSignal& signal : signalList)
        array.append(signal.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QJsonArray> parseArray(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    if (*text == u"[]")
        return QJsonArray();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

// A list whose every element is text; none for anything else.
std::optional<QStringList> parseTextList(const std::optional<QString>& text)
{
    const std::optional<QJsonArray> array = parseArray(text);
    if (!array)
        return std::nullopt;
    QStringList texts;
    texts.reserve(array->size());
    for (const QJsonValue& value : *array) {
        if (!value.isString())
            return std::nullopt;
        texts.append(value.toString());
    }
    return texts;
}

// Names by position; an entry that is not text is a missing name.
QList<std::optional<QString>> parseNameList(const std::optional<QString>& text)
{
    QList<std::optional<QString>> names;
    for (const QJsonValue& value : parseArray(text).value_or(QJsonArray()))
        names.append(value.isString() ? std::optional<QString>(value.toString()) : std::nullopt);
    return names;
}

// Every address is kept; a name list that is missing or shorter only leaves
// the addresses without names.
QList<EmailAddress> recipients(const QStringList& addresses, const QList<std::optional<QString>>& names)
{
    QList<EmailAddress> result;
    result.reserve(addresses.size());
    for (qsizetype i = 0; i < addresses.size(); ++i)
        result.append({i < names.size() ? names.at(i) : std::nullopt, addresses.at(i)});
    return result;
}

QList<SecondaryLabel> parseSecondaryLabels(const std::optional<QString>& text)
{
    QList<SecondaryLabel> labels;
    for (const QString& raw : parseTextList(text).value_or(QStringList())) {
        if (const auto label = enumFromString<SecondaryLabel>(raw))
            labels.append(*label);
    }
    return labels;
}

QList<QUuid> parseUuidList(const std::optional<QString>& text)
{
    QList<QUuid> ids;
    for (const QString& raw : parseTextList(text).value_or(QStringList())) {
        const auto id = json::parseUuid(raw);
        if (!id)
            return {};
        ids.append(*id);
    }
    return ids;
}

QList<PhishingSignal> parseSignals(const std::optional<QByteArray>& data)
{
    if (!data)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isArray())
        return {};
    QList<PhishingSignal> signalList;
    try {
        for (const QJsonValue& value : document.array()) {
            if (!value.isObject())
                return {};
            signalList.append(PhishingSignal::fromJson(value.toObject()));
        }
    } catch (const JsonDecodeError&) {
        return {};
    }
    return signalList;
}

template <typename T>
const T& required(const std::optional<T>& value)
{
    if (!value)
        throw DatabaseError::invalidEntityData();
    return *value;
}

bool requiredFlag(const std::optional<qint64>& value)
{
    const qint64 flag = required(value);
    if (flag != 0 && flag != 1)
        throw DatabaseError::invalidEntityData();
    return flag == 1;
}

std::optional<bool> optionalFlag(const std::optional<qint64>& value)
{
    if (!value || (*value != 0 && *value != 1))
        return std::nullopt;
    return *value == 1;
}

std::optional<QDateTime> optionalDate(const std::optional<qint64>& value)
{
    if (!value)
        return std::nullopt;
    return SqliteStatement::dateFromStored(*value);
}

} // namespace

const QStringList& EmailRowCodec::writtenColumns()
{
    static const QStringList columns{
        u"id"_s, u"providerAccountId"_s, u"fromAddress"_s, u"fromName"_s, u"toAddresses"_s, u"toNames"_s,
        u"ccAddresses"_s, u"ccNames"_s, u"subject"_s, u"snippet"_s, u"encryptedBody"_s, u"receivedDate"_s,
        u"isRead"_s, u"hasAttachments"_s, u"labels"_s, u"inInbox"_s, u"archivedAt"_s, u"lastSyncedAt"_s,
        u"conversationId"_s, u"messageId"_s, u"inReplyTo"_s, u"\"references\""_s, u"isSentByUser"_s,
        u"lastActionVerb"_s, u"replyTo"_s, u"returnPath"_s, u"authenticationResults"_s, u"xMailer"_s,
        u"extractedLinkDomains"_s, u"phishingRisk"_s, u"phishingLLMReason"_s, u"phishingSignalsData"_s,
        u"category"_s, u"secondaryLabels"_s, u"customLabelIds"_s,
    };
    return columns;
}

QString EmailRowCodec::textListJson(const QStringList& texts)
{
    return jsonText(QJsonArray::fromStringList(texts));
}

EmailRowCodec::LabelColumns EmailRowCodec::labelColumns(const Email& email)
{
    QStringList secondary;
    for (const SecondaryLabel label : email.secondaryLabels)
        secondary.append(enumToString(label));
    QStringList custom;
    for (const QUuid& id : email.customLabelIds)
        custom.append(json::uuidText(id));
    return {email.category, textListJson(secondary), textListJson(custom)};
}

int EmailRowCodec::bindWritten(SqliteStatement& s, int i, const Email& email, const QByteArray& encryptedBody,
                               const LabelColumns& labels, const QDateTime& now)
{
    s.bind(i++, email.id);
    s.bind(i++, email.providerAccountId);
    s.bind(i++, email.from.address);
    s.bind(i++, email.from.name);
    s.bind(i++, addressesJson(email.to));
    s.bind(i++, namesJson(email.to));
    s.bind(i++, addressesJson(email.cc));
    s.bind(i++, namesJson(email.cc));
    s.bind(i++, email.subject);
    s.bind(i++, email.snippet);
    s.bind(i++, encryptedBody);
    s.bind(i++, email.receivedDate);
    s.bind(i++, email.isRead);
    s.bind(i++, email.hasAttachments);
    s.bind(i++, textListJson(email.labels));
    s.bind(i++, email.inInbox);
    s.bind(i++, email.archivedAt);
    s.bind(i++, now);
    s.bind(i++, email.conversationId);
    s.bind(i++, email.messageId);
    s.bind(i++, email.inReplyTo);
    s.bind(i++, email.references);
    s.bind(i++, email.isSentByUser);
    s.bind(i++, email.lastActionVerb);
    s.bind(i++, email.replyTo);
    s.bind(i++, email.returnPath);
    s.bind(i++, email.authenticationResults);
    s.bind(i++, email.xMailer);
    s.bind(i++, textListJson(email.extractedLinkDomains));
    s.bind(i++, enumToString(email.phishingRisk));
    s.bind(i++, email.phishingLLMReason);
    s.bind(i++, signalsData(email.phishingSignals));
    s.bind(i++, labels.category);
    s.bind(i++, labels.secondaryLabels);
    s.bind(i++, labels.customLabelIds);
    return i;
}

Email EmailRowCodec::toEmail(const EmailRow& row, const EncryptionService& encryptionService)
{
    Email email;
    email.id = required(row.id);
    const auto account = json::parseUuid(required(row.providerAccountId));
    email.providerAccountId = required(account);
    email.from.address = required(row.fromAddress);
    const QStringList toAddresses = required(parseTextList(row.toAddresses));
    email.subject = required(row.subject);
    email.snippet = required(row.snippet);
    const QByteArray& sealedBody = required(row.encryptedBody);
    email.receivedDate = SqliteStatement::dateFromStored(required(row.receivedDate));
    email.isRead = requiredFlag(row.isRead);
    email.hasAttachments = requiredFlag(row.hasAttachments);

    email.body = encryptionService.decryptEmailBody(sealedBody);

    email.from.name = row.fromName;
    email.to = recipients(toAddresses, parseNameList(row.toNames));
    email.cc = recipients(parseTextList(row.ccAddresses).value_or(QStringList()), parseNameList(row.ccNames));
    email.category = row.category;
    email.secondaryLabels = parseSecondaryLabels(row.secondaryLabels);
    email.customLabelIds = parseUuidList(row.customLabelIds);
    email.labels = parseTextList(row.labels).value_or(QStringList());
    email.inInbox = optionalFlag(row.inInbox);
    email.archivedAt = optionalDate(row.archivedAt);
    email.conversationId = row.conversationId;
    email.messageId = row.messageId;
    email.inReplyTo = row.inReplyTo;
    email.references = row.references;
    email.isSentByUser = optionalFlag(row.isSentByUser).value_or(false);
    email.lastActionVerb = row.lastActionVerb;
    email.replyTo = row.replyTo;
    email.returnPath = row.returnPath;
    email.authenticationResults = row.authenticationResults;
    email.xMailer = row.xMailer;
    email.extractedLinkDomains = parseTextList(row.extractedLinkDomains).value_or(QStringList());
    email.phishingSignals = parseSignals(row.phishingSignalsData);
    email.phishingRisk = enumFromString<PhishingRisk>(row.phishingRisk.value_or(QString())).value_or(PhishingRisk::none);
    email.phishingLLMReason = row.phishingLLMReason;
    return email;
}

QList<EmailRowCodec::Conversion> EmailRowCodec::convertAll(QList<EmailRow> rows,
                                                           const EncryptionService& encryptionService)
{
    QList<Conversion> conversions(rows.size());
    EmailRow* const first = rows.data();
    Conversion* const results = conversions.data();
    // Each call writes only its own slot, found from the row's position.
    const auto convert = [first, results, &encryptionService](EmailRow& row) {
        Conversion& conversion = results[&row - first];
        try {
            conversion.email = toEmail(row, encryptionService);
        } catch (...) {
            conversion.error = std::current_exception();
        }
        row = EmailRow();
    };
    if (rows.size() < parallelThreshold)
        std::for_each(rows.begin(), rows.end(), convert);
    else
        QtConcurrent::blockingMap(rows.begin(), rows.end(), convert);
    return conversions;
}

} // namespace qm
