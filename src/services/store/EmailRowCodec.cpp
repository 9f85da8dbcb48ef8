/*
 * Translates messages to and from their stored columns. For writing, texts are first made
 * encodable, then bound in the fixed order of the written column list, with lists stored as JSON.
 * For reading, a raw row is checked, its body decrypted and its optional columns decoded
 * leniently, while missing required data throws. Bulk reads hand this conversion to a chunked
 * runner: a worker step fills one slot per row, and a join step moves the filled slots into the
 * result. Tables of repeated values spare the workers from decoding the same bytes again, and the
 * sharing read can reuse whole messages from an earlier read.
 */
#include "services/store/EmailRowCodec.h"

#include "core/JsonCoding.h"
#include "core/Utf8.h"
#include "platform/HugePages.h"
#include "platform/sqlite/SqliteStatement.h"
#include "services/content/EncodedWords.h"
#include "services/security/EncryptionService.h"
#include "services/store/ChunkedConversion.h"
#include "services/store/DatabaseError.h"
#include "services/store/RepeatedValues.h"

#include <QAnyStringView>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// A row converted again: the message an earlier read made of it, or a new one.
struct Reconverted
{
    size_t stamp = 0;
    // The worker sets this or `made`, not both. A slot with neither is passed over when the
    // results are joined.
    EmailList::Shared earlier;
    std::optional<Email> made;
};

// What rows repeat byte for byte: texts (a sender, a category), lists of
// texts (labels, link domains), recipients (a pair of address and name
// lists), the account, the label lists. Each worker converting rows has one
// of its own while it does.
struct RepeatedColumns
{
    // Kept apart from `names`, because the same bytes can give a different text there, once
    // encoded words are decoded.
    RepeatedValues<QByteArray, QString> texts;
    // Display names, their encoded words decoded.
    RepeatedValues<QByteArray, QString> names;
    RepeatedValues<QByteArray, QStringList> textLists;
    // The key holds both lists, since the same addresses with other names make other recipients.
    // The value is optional so that an unreadable address list differs from an empty one.
    RepeatedValues<std::pair<QByteArray, QByteArray>, std::optional<QList<EmailAddress>>> recipients;
    // An id that does not parse yields an empty value here; `convertRow` turns that into an error.
    RepeatedValues<QByteArray, std::optional<QUuid>> accounts;
    RepeatedValues<QByteArray, QList<SecondaryLabel>> secondaryLabels;
    RepeatedValues<QByteArray, QList<QUuid>> customLabelIds;
};

QString jsonText(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Keeps the order of the list, which `namesJson` follows too, so entry i of both columns describes
// the same recipient.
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

// An empty list is stored as NULL rather than as `[]`; `parseSignals` reads the missing value back
// as an empty list.
std::optional<QByteArray> signalsData(const QList<PhishingSignal>& signalList)
{
    if (signalList.isEmpty())
        return std::nullopt;
    QJsonArray array;
    for (const PhishingSignal& signal : signalList)
        array.append(signal.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

using Column = EmailRow::Column;

// Tells an unreadable value (none) from an empty array, which lets callers choose between failing
// and falling back to an empty list.
std::optional<QJsonArray> parseArray(const std::optional<QByteArrayView>& text)
{
    if (!text)
        return std::nullopt;
    // Empty lists are answered without starting the JSON parser.
    if (*text == "[]")
        return QJsonArray();
    QJsonParseError error;
    // The bytes are wrapped, not copied; they belong to the caller and need to last only for this
    // parse.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(text->data(), text->size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

// A list whose every element is text; none for anything else.
std::optional<QStringList> parseTextList(const std::optional<QByteArrayView>& text)
{
    const std::optional<QJsonArray> array = parseArray(text);
    if (!array)
        return std::nullopt;
    QStringList texts;
    texts.reserve(array->size());
    for (const QJsonValue& value : *array) {
        // One element of another type rejects the whole list: `["a", 5]` gives none, not a list
        // holding "a".
        if (!value.isString())
            return std::nullopt;
        texts.append(value.toString());
    }
    return texts;
}

// Names by position; an entry that is not text is a missing name. Encoded
// words are decoded: earlier versions stored names as the header wrote them.
QList<std::optional<QString>> parseNameList(const std::optional<QByteArrayView>& text)
{
    // A placeholder is kept for an entry without a name, so positions still match the addresses:
    // `["Ann", null]` gives Ann for the first address and no name for the second.
    QList<std::optional<QString>> names;
    for (const QJsonValue& value : parseArray(text).value_or(QJsonArray()))
        names.append(value.isString() ? std::optional<QString>(EncodedWords::decode(value.toString())) : std::nullopt);
    return names;
}

// Every address is kept; a name list that is missing or shorter only leaves
// the addresses without names.
QList<EmailAddress> recipients(const QStringList& addresses, const QList<std::optional<QString>>& names)
{
    QList<EmailAddress> result;
    result.reserve(addresses.size());
    // With two addresses and one name, the first address gets the name and the second gets none.
    // Surplus names are ignored.
    for (qsizetype i = 0; i < addresses.size(); ++i)
        result.append({i < names.size() ? names.at(i) : std::nullopt, addresses.at(i)});
    return result;
}

// A label text that matches no known value is dropped and the others are kept. A column that is
// not a list of texts gives no labels.
QList<SecondaryLabel> parseSecondaryLabels(const std::optional<QByteArrayView>& text)
{
    QList<SecondaryLabel> labels;
    for (const QString& raw : parseTextList(text).value_or(QStringList())) {
        if (const auto label = enumFromString<SecondaryLabel>(raw))
            labels.append(*label);
    }
    return labels;
}

// Unlike the secondary labels, this is all or nothing: one text that is not a UUID empties the
// whole list.
QList<QUuid> parseUuidList(const std::optional<QByteArrayView>& text)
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

// Missing data, malformed JSON or a single bad entry gives an empty list, so damaged signals do
// not stop the message from being read.
QList<PhishingSignal> parseSignals(const std::optional<QByteArrayView>& data)
{
    if (!data)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(data->data(), data->size()));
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
        // Signals decoded before the bad entry are discarded as well.
        return {};
    }
    return signalList;
}

// A surrogate without its partner has no UTF-8 form, so it is replaced before the text is stored.
// The overloads below apply this to optional texts, lists and addresses.
void makeStorable(QString& text)
{
    text = Utf8::replacingLoneSurrogates(text);
}

void makeStorable(std::optional<QString>& text)
{
    if (text)
        makeStorable(*text);
}

void makeStorable(QStringList& texts)
{
    for (QString& text : texts)
        makeStorable(text);
}

void makeStorable(EmailAddress& address)
{
    makeStorable(address.name);
    makeStorable(address.address);
}

void makeStorable(QList<EmailAddress>& addresses)
{
    for (EmailAddress& address : addresses)
        makeStorable(address);
}

// Returns a reference into the optional it was given. When that is a temporary, the value has to
// be copied within the same expression, as the callers in `convertRow` do.
template <typename T>
const T& required(const std::optional<T>& value)
{
    if (!value)
        throw DatabaseError::invalidEntityData();
    return *value;
}

// Strict, in contrast to `optionalFlag`: a missing flag or an integer such as 2 makes the row
// unconvertible.
bool requiredFlag(const std::optional<qint64>& value)
{
    const qint64 flag = required(value);
    if (flag != 0 && flag != 1)
        throw DatabaseError::invalidEntityData();
    return flag == 1;
}

// An integer other than 0 or 1 is treated like a missing one, so the caller sees "not known"
// instead of an error.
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

using Key = QByteArray;

// Bytes of a row as a key, borrowed: they are copied only where kept.
Key borrowed(QByteArrayView bytes)
{
    // The key points into the row's buffer, so it must not outlive the row or its next refill
    // unless a real copy is made.
    return QByteArray::fromRawData(bytes.data(), bytes.size());
}

// Looks the raw UTF-8 up first, so the text is decoded only when the table has to make the value.
// A missing column returns none without touching the table.
std::optional<QString> repeatedText(const EmailRow& row, Column column, RepeatedColumns& repeated)
{
    const std::optional<QByteArrayView> bytes = row.utf8(column);
    if (!bytes)
        return std::nullopt;
    return repeated.texts.value(borrowed(*bytes), [](const Key& key) { return QString::fromUtf8(key); });
}

// A display name, decoded once however many rows repeat it.
std::optional<QString> repeatedName(const EmailRow& row, Column column, RepeatedColumns& repeated)
{
    const std::optional<QByteArrayView> bytes = row.utf8(column);
    if (!bytes)
        return std::nullopt;
    return repeated.names.value(borrowed(*bytes),
                                [](const Key& key) { return EncodedWords::decode(QString::fromUtf8(key)); });
}

// A list column's stored bytes as a key: a missing list reads as an empty
// text does (neither is a JSON array).
Key listKey(const std::optional<QByteArrayView>& bytes)
{
    return bytes ? borrowed(*bytes) : Key();
}

QStringList repeatedTextList(const EmailRow& row, Column column, RepeatedColumns& repeated)
{
    // An unreadable list becomes an empty one here, so callers cannot tell the two apart.
    return repeated.textLists.value(listKey(row.bytes(column)),
                                    [](const Key& key) { return parseTextList(key).value_or(QStringList()); });
}

// None when the addresses are not a list of texts.
std::optional<QList<EmailAddress>> repeatedRecipients(const EmailRow& row, Column addresses, Column names,
                                                      RepeatedColumns& repeated)
{
    return repeated.recipients.value({listKey(row.bytes(addresses)), listKey(row.bytes(names))},
                                     [](const std::pair<Key, Key>& key) -> std::optional<QList<EmailAddress>> {
                                         const std::optional<QStringList> list = parseTextList(key.first);
                                         if (!list)
                                             return std::nullopt;
                                         // Only the addresses decide between success and none; an
                                         // unreadable name list merely leaves the recipients
                                         // nameless.
                                         return recipients(*list, parseNameList(key.second));
                                     });
}

// Builds a message from a row in two stages. The required columns come first and throw when one is
// missing or malformed; the optional ones follow and fall back to none, an empty list or a
// default. Columns likely to recur go through `repeated`, while those read with `row.text` are
// decoded for each row.
Email convertRow(const EmailRow& row, const EncryptionService& encryptionService, RepeatedColumns& repeated)
{
    Email email;
    email.id = required(row.text(Column::id));
    const QByteArrayView account = required(row.utf8(Column::providerAccountId));
    // Two checks apply: the column must hold text, and that text must parse as a UUID.
    email.providerAccountId = required(repeated.accounts.value(
        borrowed(account), [](const Key& key) { return json::parseUuid(QString::fromUtf8(key)); }));
    email.from.address = required(repeatedText(row, Column::fromAddress, repeated));
    email.to = required(repeatedRecipients(row, Column::toAddresses, Column::toNames, repeated));
    // Earlier versions stored the subject and names as the headers wrote
    // them; decoded here, they read as newly fetched ones do.
    email.subject = EncodedWords::decode(required(row.text(Column::subject)));
    email.snippet = required(row.text(Column::snippet));
    // Only the presence of the sealed body is checked here; it is opened after the remaining
    // required columns have passed.
    const QByteArrayView sealedBody = required(row.bytes(Column::encryptedBody));
    email.receivedDate = SqliteStatement::dateFromStored(required(row.integer(Column::receivedDate)));
    email.isRead = requiredFlag(row.integer(Column::isRead));
    email.hasAttachments = requiredFlag(row.integer(Column::hasAttachments));

    // Runs after the required checks, so a row lacking such data is rejected before the cost of
    // decryption. The wrapped bytes stay in the row's buffer, which lives through this call.
    email.body = encryptionService.decryptEmailBody(QByteArray::fromRawData(sealedBody.data(), sealedBody.size()));

    email.from.name = repeatedName(row, Column::fromName, repeated);
    // Unreadable copy recipients become an empty list, whereas unreadable main recipients reject
    // the row above.
    email.cc = repeatedRecipients(row, Column::ccAddresses, Column::ccNames, repeated).value_or(QList<EmailAddress>());
    email.category = repeatedText(row, Column::category, repeated);
    email.secondaryLabels = repeated.secondaryLabels.value(listKey(row.bytes(Column::secondaryLabels)),
                                                           [](const Key& key) { return parseSecondaryLabels(key); });
    email.customLabelIds = repeated.customLabelIds.value(listKey(row.bytes(Column::customLabelIds)),
                                                         [](const Key& key) { return parseUuidList(key); });
    email.labels = repeatedTextList(row, Column::labels, repeated);
    email.labelsVersion = row.text(Column::labelsVersion);
    // Stays empty when the column holds no valid flag, so "never reported" remains distinct from
    // "not in the inbox".
    email.inInbox = optionalFlag(row.integer(Column::inInbox));
    email.archivedAt = optionalDate(row.integer(Column::archivedAt));
    email.conversationId = row.text(Column::conversationId);
    email.messageId = row.text(Column::messageId);
    email.inReplyTo = row.text(Column::inReplyTo);
    email.references = row.text(Column::references);
    // Here a missing flag does collapse to false, unlike the inbox flag.
    email.isSentByUser = optionalFlag(row.integer(Column::isSentByUser)).value_or(false);
    email.lastActionVerb = row.integer(Column::lastActionVerb);
    email.replyTo = row.text(Column::replyTo);
    email.returnPath = repeatedText(row, Column::returnPath, repeated);
    email.authenticationResults = row.text(Column::authenticationResults);
    email.xMailer = repeatedText(row, Column::xMailer, repeated);
    email.extractedLinkDomains = repeatedTextList(row, Column::extractedLinkDomains, repeated);
    email.phishingSignals = parseSignals(row.bytes(Column::phishingSignalsData));
    // A missing or unknown risk text ends as `PhishingRisk::none`; an unknown body format below
    // stays unset.
    email.phishingRisk =
        enumFromString<PhishingRisk>(repeatedText(row, Column::phishingRisk, repeated).value_or(QString()))
            .value_or(PhishingRisk::none);
    email.phishingLLMReason = row.text(Column::phishingLLMReason);
    email.bodyFormat = enumFromString<BodyFormat>(repeatedText(row, Column::bodyFormat, repeated).value_or(QString()));
    return email;
}

} // namespace

// Works on its own copy and returns it, so the caller's message changes only if the result is
// assigned back. Free texts are covered; ids of type UUID, dates, flags and enum values hold no
// characters to repair. A new text field that is written to the store needs a line here.
Email EmailRowCodec::storable(Email email)
{
    makeStorable(email.id);
    makeStorable(email.subject);
    makeStorable(email.from);
    makeStorable(email.to);
    makeStorable(email.cc);
    makeStorable(email.body);
    makeStorable(email.snippet);
    makeStorable(email.category);
    makeStorable(email.labels);
    makeStorable(email.labelsVersion);
    makeStorable(email.aiSummary);
    makeStorable(email.conversationId);
    makeStorable(email.messageId);
    makeStorable(email.inReplyTo);
    makeStorable(email.references);
    makeStorable(email.replyTo);
    makeStorable(email.returnPath);
    makeStorable(email.authenticationResults);
    makeStorable(email.xMailer);
    makeStorable(email.extractedLinkDomains);
    for (PhishingSignal& signal : email.phishingSignals)
        makeStorable(signal.description);
    makeStorable(email.phishingLLMReason);
    return email;
}

// The order is a contract with `bindWritten`, which binds by position: a column added, removed or
// moved here needs the same change there, or values land in the wrong columns.
const QStringList& EmailRowCodec::writtenColumns()
{
    static const QStringList columns{
        u"id"_s,
        u"providerAccountId"_s,
        u"fromAddress"_s,
        u"fromName"_s,
        u"toAddresses"_s,
        u"toNames"_s,
        u"ccAddresses"_s,
        u"ccNames"_s,
        u"subject"_s,
        u"snippet"_s,
        u"encryptedBody"_s,
        u"receivedDate"_s,
        u"isRead"_s,
        u"hasAttachments"_s,
        u"labels"_s,
        u"inInbox"_s,
        u"archivedAt"_s,
        u"lastSyncedAt"_s,
        u"conversationId"_s,
        u"messageId"_s,
        u"inReplyTo"_s,
        u"\"references\""_s,
        u"isSentByUser"_s,
        u"lastActionVerb"_s,
        u"replyTo"_s,
        u"returnPath"_s,
        u"authenticationResults"_s,
        u"xMailer"_s,
        u"extractedLinkDomains"_s,
        u"phishingRisk"_s,
        u"phishingLLMReason"_s,
        u"phishingSignalsData"_s,
        u"category"_s,
        u"secondaryLabels"_s,
        u"customLabelIds"_s,
        u"bodyFormat"_s,
        u"labelsVersion"_s,
    };
    return columns;
}

QString EmailRowCodec::textListJson(const QStringList& texts)
{
    return jsonText(QJsonArray::fromStringList(texts));
}

// Secondary labels are stored by their enum text and custom ones by their UUID text, the forms
// `parseSecondaryLabels` and `parseUuidList` read back. Empty lists are stored as `[]`.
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

// Binds one value per entry of `writtenColumns`, in that order, beginning at parameter `i`, and
// returns the next free position. Starting at 1, the 37 values take parameters 1 to 37 and the
// result is 38, where a caller can bind further parameters such as a key.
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
    // The sealed body comes in as a parameter; the plain `email.body` is not bound.
    s.bind(i++, encryptedBody);
    s.bind(i++, email.receivedDate);
    s.bind(i++, email.isRead);
    s.bind(i++, email.hasAttachments);
    s.bind(i++, textListJson(email.labels));
    s.bind(i++, email.inInbox);
    s.bind(i++, email.archivedAt);
    // Fills `lastSyncedAt` with the time of this write. It is not a value of the message, and
    // `EmailRow::columns` does not select it.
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
    // The three label columns come from `labels`, not from `email`, so the caller decides which
    // labels are written.
    s.bind(i++, labels.category);
    s.bind(i++, labels.secondaryLabels);
    s.bind(i++, labels.customLabelIds);
    s.bind(i++, email.bodyFormat ? std::optional<QString>(enumToString(*email.bodyFormat)) : std::nullopt);
    s.bind(i++, email.labelsVersion);
    return i;
}

// Converts a single row with tables that live only for this call, so nothing is shared with other
// rows. A row that cannot be converted throws to the caller.
Email EmailRowCodec::toEmail(const EmailRow& row, const EncryptionService& encryptionService)
{
    RepeatedColumns unshared;
    return convertRow(row, encryptionService, unshared);
}

EmailRowCodec::Conversions EmailRowCodec::convertRows(SqliteStatement& statement,
                                                      const EncryptionService& encryptionService, QThreadPool& workers,
                                                      qsizetype expectedRows)
{
    Conversions result;
    // The expected count only sizes the list in advance; more rows than that make it grow.
    result.emails.reserve(expectedRows);
    // Tens of megabytes for a full read, touched for the first time by one
    // thread: on 4 KiB pages that thread would take a fault per page.
    HugePages::advise(result.emails.constData(), size_t(result.emails.capacity()) * sizeof(Email));
    // Writes to nothing but its slot and the table it is handed, because several workers run it at
    // once. `result` is left to `join`.
    const auto convert =
        [&encryptionService](const EmailRow& row, std::optional<Email>& slot, RepeatedColumns& repeated) {
        slot.emplace(convertRow(row, encryptionService, repeated));
    };
    const auto join = [&result](std::vector<std::optional<Email>>& converted) {
        for (std::optional<Email>& email : converted) {
            // A slot is still empty when its row could not be converted; leaving it out means
            // `emails` can be shorter than `rowCount`.
            if (email)
                result.emails.append(std::move(*email));
        }
    };
    ChunkedConversion<std::optional<Email>, RepeatedColumns> conversion(workers, convert, join);
    result.rowCount = conversion.run(statement, result.failures);
    return result;
}

// Works like the read above but keeps messages behind shared pointers, and takes over those whose
// row is unchanged. `converted` maps each row's stamp to its message, so the result of this read
// can serve as `earlier` for the next. `earlier` is read by several workers at once and must not
// change meanwhile.
SharedConversions EmailRowCodec::convertRows(SqliteStatement& statement, const EncryptionService& encryptionService,
                                             QThreadPool& workers, qsizetype expectedRows, const ConvertedRows& earlier)
{
    SharedConversions result;
    result.emails.reserve(expectedRows);
    result.converted.reserve(expectedRows);
    const auto convert =
        [&encryptionService, &earlier](const EmailRow& row, Reconverted& slot, RepeatedColumns& repeated) {
        // Taken for every row, reused or not, because the join needs it as the key.
        slot.stamp = row.stamp();
        const auto found = earlier.constFind(slot.stamp);
        const std::optional<QByteArrayView> id = row.bytes(Column::id);
        // Equal stamps do not prove equal rows, since two digests can coincide, so the message id
        // is compared as well. The comparison works on the UTF-8 bytes and needs no decoded copy.
        // On a match the body is not decrypted again.
        if (found != earlier.cend() && id && QAnyStringView::equal(QUtf8StringView(*id), (*found)->id))
            slot.earlier = *found;
        else
            slot.made.emplace(convertRow(row, encryptionService, repeated));
    };
    const auto join = [&result](std::vector<Reconverted>& converted) {
        for (Reconverted& slot : converted) {
            // New messages are moved into shared storage, after which new and reused ones take the
            // same path.
            if (slot.made)
                slot.earlier = std::make_shared<const Email>(std::move(*slot.made));
            if (!slot.earlier)
                continue;
            // The map takes its copy of the pointer first, because the next line moves the pointer
            // out of the slot. Both then refer to the same message.
            result.converted.insert(slot.stamp, slot.earlier);
            result.emails.append(std::move(slot.earlier));
        }
    };
    ChunkedConversion<Reconverted, RepeatedColumns> conversion(workers, convert, join);
    result.rowCount = conversion.run(statement, result.failures);
    return result;
}

} // namespace qm
