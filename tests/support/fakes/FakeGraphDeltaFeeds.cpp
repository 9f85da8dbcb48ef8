#include "fakes/FakeGraphDeltaFeeds.h"

#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>

namespace qm::test {

using namespace Qt::StringLiterals;

struct FakeGraphDeltaFeeds::State
{
    std::mutex mutex;
    // Feed ("<mailbox>/<folder>") to its rounds of pages.
    QMap<QString, QList<QList<QJsonArray>>> rounds;
    // Feed to the round its newest delta link handed out starts.
    QMap<QString, int> newestLinkRound;
};

namespace {

struct Position
{
    QString feed;
    int round = 0;
    int page = 0;
};

// The feed and the round and page asked for, from the decoded path and the
// "$skiptoken=<round>-<page>" or "$deltatoken=<round>" of the query.
Position positionOf(const RecordedRequest& request)
{
    static const QRegularExpression path(u"^/v1\\.0/(.+)/mailFolders/([^/]+)/messages/delta$"_s);
    const auto match = path.match(request.path);
    Position position{match.captured(1) + u'/' + match.captured(2)};
    for (const auto& [key, value] : request.query.queryItems(QUrl::FullyDecoded)) {
        if (key == u"$skiptoken") {
            position.round = value.section(u'-', 0, 0).toInt();
            position.page = value.section(u'-', 1, 1).toInt();
        } else if (key == u"$deltatoken") {
            position.round = value.toInt();
        }
    }
    return position;
}

} // namespace

FakeGraphDeltaFeeds::FakeGraphDeltaFeeds(FakeGraphServer& graph)
    : m_graph(graph)
    , m_state(std::make_shared<State>())
{
    const QUrl base = graph.http().baseUrl();
    graph.http().routeMatching("GET", deltaPathPattern.toString(),
                               [state = m_state, base](const RecordedRequest& request) {
        const Position at = positionOf(request);
        const QString link = base.toString() + request.path;
        std::lock_guard lock(state->mutex);
        const QList<QJsonArray> pages = state->rounds.value(at.feed).value(at.round);
        QJsonObject page{{u"@odata.context"_s, base.toString() + u"/v1.0/$metadata#Collection(message)"_s},
                         {u"value"_s, pages.value(at.page)}};
        if (at.page + 1 < pages.size()) {
            page.insert(u"@odata.nextLink"_s, link + u"?$skiptoken=%1-%2"_s.arg(at.round).arg(at.page + 1));
        } else {
            const int next = pages.isEmpty() ? at.round : at.round + 1;
            page.insert(u"@odata.deltaLink"_s, link + u"?$deltatoken=%1"_s.arg(next));
            state->newestLinkRound[at.feed] = std::max(state->newestLinkRound.value(at.feed), next);
        }
        return FakeResponse::json(QJsonDocument(page).toJson(QJsonDocument::Compact));
    });
}

void FakeGraphDeltaFeeds::addRound(const QString& mailbox, const QString& folder, const QList<QJsonArray>& pages)
{
    std::lock_guard lock(m_state->mutex);
    m_state->rounds[mailbox + u'/' + folder].append(pages);
}

void FakeGraphDeltaFeeds::addArrival(const QString& mailbox, const QString& folder, const QJsonObject& item)
{
    const QString feed = mailbox + u'/' + folder;
    std::lock_guard lock(m_state->mutex);
    QList<QList<QJsonArray>>& rounds = m_state->rounds[feed];
    const int round = m_state->newestLinkRound.value(feed);
    while (rounds.size() <= round)
        rounds.append(QList<QJsonArray>());
    if (rounds[round].isEmpty())
        rounds[round].append(QJsonArray());
    rounds[round].last().append(item);
}

void FakeGraphDeltaFeeds::addLongRound(const QString& mailbox, const QString& folder, int count)
{
    QList<QJsonArray> pages;
    for (int i = 1; i <= count; ++i)
        pages.append(QJsonArray{FakeGraphServer::message(u"m%1"_s.arg(i), u"2025-03-10T09:00:00Z"_s)});
    addRound(mailbox, folder, pages);
}

QString FakeGraphDeltaFeeds::deltaLink(const QString& mailbox, const QString& folder, int round) const
{
    return m_graph.http().baseUrl().toString() + u"/v1.0/"_s + mailbox + u"/mailFolders/"_s + folder
           + u"/messages/delta?$deltatoken=%1"_s.arg(round);
}

QList<RecordedRequest> FakeGraphDeltaFeeds::requests() const
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(deltaPathPattern.toString()));
    QList<RecordedRequest> matching = m_graph.http().requests();
    matching.removeIf([](const RecordedRequest& request) { return !pattern.match(request.path).hasMatch(); });
    return matching;
}

QJsonObject FakeGraphDeltaFeeds::removedItem(const QString& id, const QString& reason)
{
    return {{u"@odata.type"_s, u"#microsoft.graph.message"_s},
            {u"id"_s, id},
            {u"@removed"_s, QJsonObject{{u"reason"_s, reason}}}};
}

} // namespace qm::test
