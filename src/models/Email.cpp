#include "models/Email.h"

#include "core/JsonCoding.h"
#include "models/RecordHash.h"

#include <QJsonArray>

namespace qm {

namespace {

QJsonArray uuidArray(const QList<QUuid>& ids)
{
    QJsonArray array;
    for (const QUuid& id : ids)
        array.append(json::uuidText(id));
    return array;
}

QUuid uuidElement(const QJsonValue& value, QStringView key)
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
QList<T> recordsOrEmpty(const JsonReader& r, QStringView key)
{
    return r.has(key) ? r.recordList<T>(key) : QList<T>();
}

template <typename E>
QList<E> enumerationsOrEmpty(const JsonReader& r, QStringView key)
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
        .set(u"snippet", snippet)
        .set(u"receivedDate", receivedDate)
        .set(u"category", category)
        .set(u"secondaryLabels", secondaryLabels)
        .set(u"customLabelIds", uuidArray(customLabelIds))
        .set(u"isRead", isRead)
        .set(u"hasAttachments", hasAttachments)
        .set(u"labels", labels)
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
    e.id = r.string(u"id");
    e.subject = r.string(u"subject");
    e.from = EmailAddress::fromJson(r.childObject(u"from"), dates);
    e.to = r.recordList<EmailAddress>(u"to");
    e.cc = recordsOrEmpty<EmailAddress>(r, u"cc");
    e.body = r.string(u"body");
    e.snippet = r.string(u"snippet");
    e.receivedDate = r.date(u"receivedDate");
    e.category = r.optionalString(u"category");
    e.secondaryLabels = enumerationsOrEmpty<SecondaryLabel>(r, u"secondaryLabels");
    e.customLabelIds = r.optionalList<QUuid>(u"customLabelIds", [](const QJsonValue& v, const JsonReader&) {
                            return uuidElement(v, u"customLabelIds");
                        }).value_or(QList<QUuid>());
    e.isRead = r.optionalBoolean(u"isRead").value_or(false);
    e.hasAttachments = r.optionalBoolean(u"hasAttachments").value_or(false);
    e.labels = r.optionalStringList(u"labels").value_or(QStringList());
    e.providerAccountId = r.uuid(u"providerAccountId");
    e.inInbox = r.optionalBoolean(u"inInbox");
    e.archivedAt = r.optionalDate(u"archivedAt");
    e.aiSummary = r.optionalString(u"aiSummary");
    e.conversationId = r.optionalString(u"conversationId");
    e.messageId = r.optionalString(u"messageId");
    e.inReplyTo = r.optionalString(u"inReplyTo");
    e.references = r.optionalString(u"references");
    e.isSentByUser = r.optionalBoolean(u"isSentByUser").value_or(false);
    e.lastActionVerb = r.optionalInteger(u"lastActionVerb");
    e.replyTo = r.optionalString(u"replyTo");
    e.returnPath = r.optionalString(u"returnPath");
    e.authenticationResults = r.optionalString(u"authenticationResults");
    e.xMailer = r.optionalString(u"xMailer");
    e.extractedLinkDomains = r.optionalStringList(u"extractedLinkDomains").value_or(QStringList());
    e.phishingSignals = recordsOrEmpty<PhishingSignal>(r, u"phishingSignals");
    e.phishingRisk = r.optionalEnumeration<PhishingRisk>(u"phishingRisk").value_or(PhishingRisk::none);
    e.phishingLLMReason = r.optionalString(u"phishingLLMReason");
    return e;
}

size_t qHash(const Email& e, size_t seed)
{
    return hashFields(seed, e.id, e.subject, e.from, e.to, e.cc, e.body, e.snippet, e.receivedDate, e.category,
                      e.secondaryLabels, e.customLabelIds, e.isRead, e.hasAttachments, e.labels, e.providerAccountId,
                      e.inInbox, e.archivedAt, e.aiSummary, e.conversationId, e.messageId, e.inReplyTo, e.references,
                      e.isSentByUser, e.lastActionVerb, e.replyTo, e.returnPath, e.authenticationResults, e.xMailer,
                      e.extractedLinkDomains, e.phishingSignals, e.phishingRisk, e.phishingLLMReason);
}

} // namespace qm
