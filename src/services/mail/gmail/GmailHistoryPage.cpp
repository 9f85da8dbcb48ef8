#include "services/mail/gmail/GmailHistoryPage.h"

#include "core/JsonCoding.h"
#include "core/JsonDecodeError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

struct Entry
{
    QString messageId;
    // The message's own labels for an added message; the labels added or
    // removed for a label change.
    QStringList labelIds;
};

QStringList textList(const QJsonValue& value)
{
    if (!value.isArray())
        return {};
    QStringList result;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return {};
        result.append(element.toString());
    }
    return result;
}

// The usable entries of one change array of a record.
QList<Entry> entries(const QJsonObject& record, QStringView key, bool labelsInMessage)
{
    QList<Entry> result;
    for (const QJsonValue& value : record.value(key).toArray()) {
        const QJsonObject entry = value.toObject();
        const QJsonValue message = entry.value(u"message");
        const QJsonValue id = message.toObject().value(u"id");
        if (!message.isObject() || !id.isString())
            continue;
        const QJsonValue labels = labelsInMessage ? message.toObject().value(u"labelIds") : entry.value(u"labelIds");
        result.append({id.toString(), textList(labels)});
    }
    return result;
}

void addOnce(QStringList& list, const QString& id)
{
    if (!list.contains(id))
        list.append(id);
}

std::optional<QList<QJsonObject>> records(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> result;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        result.append(element.toObject());
    }
    return result;
}

// Moves each of `ids` of the message into `into`, out of `outOf`.
void follow(QHash<QString, QSet<QString>>& into, QHash<QString, QSet<QString>>& outOf, const QString& messageId,
            const QStringList& ids)
{
    for (const QString& id : ids) {
        into[messageId].insert(id);
        const auto other = outOf.find(messageId);
        if (other != outOf.end())
            other->remove(id);
    }
}

void classify(GmailHistoryPage& page, const QJsonObject& record)
{
    for (const Entry& added : entries(record, u"messagesAdded", true)) {
        const bool inInbox = added.labelIds.contains(u"INBOX"_s);
        if (!inInbox && !added.labelIds.contains(u"SENT"_s))
            continue;
        addOnce(page.addedIds, added.messageId);
        if (!inInbox)
            page.sentIds.insert(added.messageId);
    }
    for (const Entry& deleted : entries(record, u"messagesDeleted", false)) {
        page.deletedIds.append(deleted.messageId);
        page.addedIds.removeAll(deleted.messageId);
    }
    for (const Entry& removed : entries(record, u"labelsRemoved", false)) {
        if (removed.labelIds.contains(u"UNREAD"_s))
            addOnce(page.readIds, removed.messageId);
        if (removed.labelIds.contains(u"INBOX"_s))
            addOnce(page.leftInboxIds, removed.messageId);
        follow(page.labelsTakenOff, page.labelsGiven, removed.messageId, removed.labelIds);
    }
    for (const Entry& labelled : entries(record, u"labelsAdded", false)) {
        if (labelled.labelIds.contains(u"INBOX"_s) && !page.addedIds.contains(labelled.messageId))
            page.inboxStubIds.append(labelled.messageId);
        follow(page.labelsGiven, page.labelsTakenOff, labelled.messageId, labelled.labelIds);
    }
}

} // namespace

std::optional<quint64> GmailHistoryPage::historyIdOf(const QJsonValue& value)
{
    if (value.isString()) {
        static const QRegularExpression decimal(u"^\\+?[0-9]+$"_s);
        QString text = value.toString();
        if (!decimal.match(text).hasMatch())
            return std::nullopt;
        if (text.startsWith(u'+'))
            text.remove(0, 1);
        bool ok = false;
        const quint64 id = text.toULongLong(&ok);
        return ok ? std::optional(id) : std::nullopt;
    }
    const auto number = json::wholeNumber(value);
    if (!number || *number < 0)
        return std::nullopt;
    return quint64(*number);
}

std::optional<GmailHistoryPage> GmailHistoryPage::read(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Code::malformedDocument, {}, error.errorString());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();

    GmailHistoryPage page;
    page.historyId = historyIdOf(root.value(u"historyId"));
    if (const QJsonValue token = root.value(u"nextPageToken"); token.isString())
        page.nextPageToken = token.toString();
    for (const QJsonObject& record : records(root.value(u"history")).value_or(QList<QJsonObject>())) {
        classify(page, record);
        if (const auto id = historyIdOf(record.value(u"id")))
            page.lastRecordId = id;
    }
    return page;
}

QStringList GmailHistoryPage::readStubIds() const
{
    QStringList result;
    for (const QString& id : readIds) {
        if (!addedIds.contains(id))
            result.append(id);
    }
    return result;
}

QStringList GmailHistoryPage::leftInboxStubIds() const
{
    QStringList result;
    for (const QString& id : leftInboxIds) {
        if (!addedIds.contains(id) && !readIds.contains(id))
            result.append(id);
    }
    return result;
}

} // namespace qm
