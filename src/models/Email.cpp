#include "models/Email.h"

#include "core/JsonCoding.h"
#include "models/RecordHash.h"

#include <QJsonArray>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QJsonArray uuidArray(const QList<QUuid>& ids)
{
    QJsonArray array;
    for (const QUuid& id : ids)
        array.append(json::uuidText(id));
    return array;
}

QUuid uuidElement(const QJsonValue& value, QAnyStringView key)
{
    if (!value.isString())
        throw JsonDecodeError(JsonDecodeError::Code::wrongType, key.toString());
    const auto id = json::parseUuid(value.toString());
    if (!id)
        throw JsonDecodeError(JsonDecodeError::Code::invalidValue, key.toString());
    return *id;
}

// The lists that read as empty when absent or null.
template <typename T>
QList<T> recordsOrEmpty(const JsonReader& r, QAnyStringView key)
{
    return r.has(key) ? r.recordList<T>(key) : QList<T>();
}

template <typename E>
QList<E> enumerationsOrEmpty(const JsonReader& r, QAnyStringView key)
{
    return r.has(key) ? r.enumerationList<E>(key) : QList<E>();
}

} // namespace

QJsonObject Email::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"id", id)
        .set(u"subject", subject)
        .set(u"from", from.toJson(dates))
        .set(u"to", to)
        .set(u"cc", cc)
        .set(u"body", body)
        .set(u"bodyFormat", bodyFormat)
        .set(u"snippet", snippet)
        .set(u"receivedDate", receivedDate)
        .set(u"category", category)
        .set(u"secondaryLabels", secondaryLabels)
        .set(u"customLabelIds", uuidArray(customLabelIds))
        .set(u"isRead", isRead)
        .set(u"hasAttachments", hasAttachments)
        .set(u"labels", labels)
        .set(u"labelsVersion", labelsVersion)
        .set(u"providerAccountId", providerAccountId)
        .set(u"inInbox", inInbox)
        .set(u"archivedAt", archivedAt)
        .set(u"aiSummary", aiSummary)
        .set(u"conversationId", conversationId)
        .set(u"messageId", messageId)
        .set(u"inReplyTo", inReplyTo)
        .set(u"references", references)
        .set(u"isSentByUser", isSentByUser)
        .set(u"lastActionVerb", lastActionVerb)
        .set(u"replyTo", replyTo)
        .set(u"returnPath", returnPath)
        .set(u"authenticationResults", authenticationResults)
        .set(u"xMailer", xMailer)
        .set(u"extractedLinkDomains", extractedLinkDomains)
        .set(u"phishingSignals", phishingSignals)
        .set(u"phishingRisk", phishingRisk)
        .set(u"phishingLLMReason", phishingLLMReason)
        .object();
}

Email Email::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    Email e;
    e.id = r.string("id"_L1);
    e.subject = r.string("subject"_L1);
    e.from = EmailAddress::fromJson(r.childObject("from"_L1), dates);
    e.to = r.recordList<EmailAddress>("to"_L1);
    e.cc = recordsOrEmpty<EmailAddress>(r, "cc"_L1);
    e.body = r.string("body"_L1);
    e.bodyFormat = r.optionalEnumeration<BodyFormat>("bodyFormat"_L1);
    e.snippet = r.string("snippet"_L1);
    e.receivedDate = r.date("receivedDate"_L1);
    e.category = r.optionalString("category"_L1);
    e.secondaryLabels = enumerationsOrEmpty<SecondaryLabel>(r, "secondaryLabels"_L1);
    e.customLabelIds = r.optionalList<QUuid>("customLabelIds"_L1, [](const QJsonValue& v, const JsonReader&) {
                            return uuidElement(v, "customLabelIds"_L1);
                        }).value_or(QList<QUuid>());
    e.isRead = r.optionalBoolean("isRead"_L1).value_or(false);
    e.hasAttachments = r.optionalBoolean("hasAttachments"_L1).value_or(false);
    e.labels = r.optionalStringList("labels"_L1).value_or(QStringList());
    e.labelsVersion = r.optionalString("labelsVersion"_L1);
    e.providerAccountId = r.uuid("providerAccountId"_L1);
    e.inInbox = r.optionalBoolean("inInbox"_L1);
    e.archivedAt = r.optionalDate("archivedAt"_L1);
    e.aiSummary = r.optionalString("aiSummary"_L1);
    e.conversationId = r.optionalString("conversationId"_L1);
    e.messageId = r.optionalString("messageId"_L1);
    e.inReplyTo = r.optionalString("inReplyTo"_L1);
    e.references = r.optionalString("references"_L1);
    e.isSentByUser = r.optionalBoolean("isSentByUser"_L1).value_or(false);
    e.lastActionVerb = r.optionalInteger("lastActionVerb"_L1);
    e.replyTo = r.optionalString("replyTo"_L1);
    e.returnPath = r.optionalString("returnPath"_L1);
    e.authenticationResults = r.optionalString("authenticationResults"_L1);
    e.xMailer = r.optionalString("xMailer"_L1);
    e.extractedLinkDomains = r.optionalStringList("extractedLinkDomains"_L1).value_or(QStringList());
    e.phishingSignals = recordsOrEmpty<PhishingSignal>(r, "phishingSignals"_L1);
    e.phishingRisk = r.optionalEnumeration<PhishingRisk>("phishingRisk"_L1).value_or(PhishingRisk::none);
    e.phishingLLMReason = r.optionalString("phishingLLMReason"_L1);
    return e;
}

size_t qHash(const Email& e, size_t seed)
{
    return hashFields(seed, e.id, e.subject, e.from, e.to, e.cc, e.body, e.bodyFormat, e.snippet, e.receivedDate,
                      e.category, e.secondaryLabels, e.customLabelIds, e.isRead, e.hasAttachments, e.labels,
                      e.labelsVersion, e.providerAccountId, e.inInbox, e.archivedAt, e.aiSummary, e.conversationId,
                      e.messageId, e.inReplyTo, e.references, e.isSentByUser, e.lastActionVerb, e.replyTo, e.returnPath,
                      e.authenticationResults, e.xMailer, e.extractedLinkDomains, e.phishingSignals, e.phishingRisk,
                      e.phishingLLMReason);
}

} // namespace qm
