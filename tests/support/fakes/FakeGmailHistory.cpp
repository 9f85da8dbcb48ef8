#include "fakes/FakeGmailHistory.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <mutex>

namespace qm::test {

using namespace Qt::StringLiterals;

struct FakeGmailHistory::State
{
    std::mutex mutex;
    QList<std::pair<quint64, QJsonObject>> records;
    std::optional<quint64> currentHistoryId;
    int pageSize = 100;
    quint64 oldestHistoryId = 0;
};

namespace {

// Gmail's page tokens are opaque; the offset hides inside one.
QString historyPageToken(qsizetype offset)
{
    return u"history-page-"_s + QString::number(offset);
}

qsizetype historyOffsetOf(const QString& token)
{
    return token.startsWith(u"history-page-") ? token.mid(13).toLongLong() : 0;
}

QJsonObject message(const QString& id)
{
    return {{u"id"_s, id}, {u"threadId"_s, u"thread-"_s + id}};
}

quint64 currentHistoryId(const std::optional<quint64>& set, const QList<std::pair<quint64, QJsonObject>>& records)
{
    const quint64 last = records.isEmpty() ? 1 : records.last().first;
    return set ? std::max(*set, last) : last;
}

} // namespace

FakeGmailHistory::FakeGmailHistory(FakeGmailServer& gmail)
    : m_gmail(gmail)
    , m_state(std::make_shared<State>())
{
    gmail.http().route("GET", historyPath.toString(), [state = m_state](const RecordedRequest& request) {
        const quint64 start = request.query.queryItemValue(u"startHistoryId"_s).toULongLong();
        const qsizetype offset = historyOffsetOf(request.query.queryItemValue(u"pageToken"_s, QUrl::FullyDecoded));
        std::lock_guard lock(state->mutex);
        if (start < state->oldestHistoryId)
            return FakeGmailServer::error(404, u"Requested entity was not found."_s, u"NOT_FOUND"_s);
        QJsonArray later;
        for (const auto& [id, record] : state->records) {
            if (id > start)
                later.append(record);
        }
        const quint64 current = currentHistoryId(state->currentHistoryId, state->records);
        QJsonObject page{{u"historyId"_s, QString::number(current)}};
        QJsonArray history;
        for (qsizetype i = offset; i < std::min<qsizetype>(later.size(), offset + state->pageSize); ++i)
            history.append(later.at(i));
        if (!history.isEmpty())
            page.insert(u"history"_s, history);
        if (offset + state->pageSize < later.size())
            page.insert(u"nextPageToken"_s, historyPageToken(offset + state->pageSize));
        return FakeResponse::json(QJsonDocument(page).toJson(QJsonDocument::Compact));
    });
    gmail.http().route("GET", profilePath.toString(), [state = m_state](const RecordedRequest&) {
        std::lock_guard lock(state->mutex);
        const quint64 current = currentHistoryId(state->currentHistoryId, state->records);
        const QJsonObject profile{{u"emailAddress"_s, u"me@example.com"_s}, {u"historyId"_s, QString::number(current)}};
        return FakeResponse::json(QJsonDocument(profile).toJson(QJsonDocument::Compact));
    });
}

void FakeGmailHistory::addRecord(quint64 id, const QList<Change>& changes)
{
    QJsonObject record{{u"id"_s, QString::number(id)}};
    QJsonArray messages;
    for (const Change& change : changes) {
        QJsonArray entries = record.value(change.kind).toArray();
        entries.append(change.entry);
        record.insert(change.kind, entries);
        messages.append(message(change.entry.value(u"message").toObject().value(u"id").toString()));
    }
    record.insert(u"messages"_s, messages);
    std::lock_guard lock(m_state->mutex);
    m_state->records.append({id, record});
}

void FakeGmailHistory::setCurrentHistoryId(quint64 id)
{
    std::lock_guard lock(m_state->mutex);
    m_state->currentHistoryId = id;
}

void FakeGmailHistory::setPageSize(int records)
{
    std::lock_guard lock(m_state->mutex);
    m_state->pageSize = records;
}

void FakeGmailHistory::setOldestHistoryId(quint64 id)
{
    std::lock_guard lock(m_state->mutex);
    m_state->oldestHistoryId = id;
}

QList<RecordedRequest> FakeGmailHistory::requests() const
{
    return m_gmail.http().requests("GET", historyPath.toString());
}

QList<RecordedRequest> FakeGmailHistory::profileRequests() const
{
    return m_gmail.http().requests("GET", profilePath.toString());
}

FakeGmailHistory::Change FakeGmailHistory::added(const QString& messageId, const QStringList& labelIds)
{
    QJsonObject entry = message(messageId);
    entry.insert(u"labelIds"_s, QJsonArray::fromStringList(labelIds));
    return {u"messagesAdded"_s, {{u"message"_s, entry}}};
}

FakeGmailHistory::Change FakeGmailHistory::deleted(const QString& messageId)
{
    return {u"messagesDeleted"_s, {{u"message"_s, message(messageId)}}};
}

FakeGmailHistory::Change FakeGmailHistory::labelsAdded(const QString& messageId, const QStringList& labelIds)
{
    return {u"labelsAdded"_s,
            {{u"message"_s, message(messageId)}, {u"labelIds"_s, QJsonArray::fromStringList(labelIds)}}};
}

FakeGmailHistory::Change FakeGmailHistory::labelsRemoved(const QString& messageId, const QStringList& labelIds)
{
    return {u"labelsRemoved"_s,
            {{u"message"_s, message(messageId)}, {u"labelIds"_s, QJsonArray::fromStringList(labelIds)}}};
}

} // namespace qm::test
