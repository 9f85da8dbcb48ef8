#include "fakes/FakeGraphLiveDelta.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>

#include <mutex>

namespace qm::test {

using namespace Qt::StringLiterals;

namespace {

constexpr int defaultPageSize = 10;
// Rounds older than this many are forgotten; their skip tokens get 410.
constexpr qsizetype keptRounds = 32;

// What a round hands out: its items, paged, and the state it started from.
struct Round
{
    QList<QJsonObject> items;
    quint64 state = 0;
    int pageSize = defaultPageSize;
};

struct Feed
{
    // Per state: message id to a fingerprint of the message.
    QList<QHash<QString, size_t>> states;
    QHash<QString, quint64> firstStates;
    // The query whose "$select" and "$expand" shape every item of the feed.
    QByteArray selection;
    QMap<quint64, Round> rounds;
    quint64 nextRound = 0;
};

size_t fingerprint(const QJsonObject& message)
{
    return qHash(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QString feedKey(const QString& mailbox, const QString& folder)
{
    return mailbox + u'/' + folder;
}

int pageSizeOf(const RecordedRequest& request)
{
    static const QRegularExpression preference(u"odata\\.maxpagesize\\s*=\\s*([0-9]+)"_s);
    const auto match = preference.match(QString::fromLatin1(request.header("prefer")));
    const int size = match.hasMatch() ? match.captured(1).toInt() : 0;
    return size > 0 ? size : defaultPageSize;
}

FakeResponse gone()
{
    return FakeGraphServer::error(410, u"SyncStateNotFound"_s, u"The sync state generation is not found."_s);
}

QJsonObject removedItem(const QString& id)
{
    return {{u"@odata.type"_s, u"#microsoft.graph.message"_s},
            {u"id"_s, id},
            {u"@removed"_s, QJsonObject{{u"reason"_s, u"deleted"_s}}}};
}

} // namespace

struct FakeGraphLiveDelta::State
{
    std::mutex mutex;
    QMap<QString, Feed> feeds;
};

namespace {

// A new round of `feed` from state `from` (none: from nothing) to the
// folder's `messages` as they are now; returns its number.
quint64 startRound(Feed& feed, std::optional<quint64> from, const QList<QJsonObject>& messages,
                   const RecordedRequest& request)
{
    const QHash<QString, size_t> before = from ? feed.states.at(qsizetype(*from)) : QHash<QString, size_t>();
    RecordedRequest shaping = request;
    shaping.rawQuery = feed.selection;
    Round round;
    round.pageSize = pageSizeOf(request);
    QHash<QString, size_t> now;
    for (const QJsonObject& message : messages) {
        const QString id = message.value(u"id").toString();
        const size_t print = fingerprint(message);
        now.insert(id, print);
        if (before.value(id) != print || !before.contains(id))
            round.items.append(FakeGraphServer::projectedMessage(message, shaping));
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!now.contains(it.key()))
            round.items.append(removedItem(it.key()));
    }
    round.state = quint64(feed.states.size());
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!feed.firstStates.contains(it.key()))
            feed.firstStates.insert(it.key(), round.state);
    }
    feed.states.append(now);
    const quint64 number = feed.nextRound++;
    feed.rounds.insert(number, round);
    while (feed.rounds.size() > keptRounds)
        feed.rounds.erase(feed.rounds.begin());
    return number;
}

QJsonObject page(const Round& round, quint64 number, int index, const QString& link)
{
    QJsonArray value;
    const qsizetype first = qsizetype(index) * round.pageSize;
    for (qsizetype i = first; i < std::min(round.items.size(), first + round.pageSize); ++i)
        value.append(round.items.at(i));
    QJsonObject answer{{u"value"_s, value}};
    if (first + round.pageSize < round.items.size())
        answer.insert(u"@odata.nextLink"_s, link + u"?$skiptoken=%1-%2"_s.arg(number).arg(index + 1));
    else
        answer.insert(u"@odata.deltaLink"_s, link + u"?$deltatoken=%1"_s.arg(round.state));
    return answer;
}

} // namespace

FakeGraphLiveDelta::FakeGraphLiveDelta(FakeGraphServer& graph)
    : m_state(std::make_shared<State>())
{
    const QUrl base = graph.http().baseUrl();
    graph.http().routeMatching("GET", deltaPathPattern.toString(),
                               [state = m_state, graph = &graph, base](const RecordedRequest& request) {
        static const QRegularExpression path(QRegularExpression::anchoredPattern(deltaPathPattern.toString()));
        const auto match = path.match(request.path);
        const QString mailbox = match.captured(1);
        const QString folder = match.captured(2);
        const QString deltaToken = request.query.queryItemValue(u"$deltatoken"_s, QUrl::FullyDecoded);
        const QString skipToken = request.query.queryItemValue(u"$skiptoken"_s, QUrl::FullyDecoded);
        // Read before the lock: the folders have their own.
        const QList<QJsonObject> messages = folder == u"inbox" ? graph->inboxMessages(mailbox)
                                                               : graph->sentMessages(mailbox);

        std::lock_guard lock(state->mutex);
        Feed& feed = state->feeds[feedKey(mailbox, folder)];
        quint64 number = 0;
        int index = 0;
        if (!skipToken.isEmpty()) {
            number = skipToken.section(u'-', 0, 0).toULongLong();
            index = skipToken.section(u'-', 1, 1).toInt();
            if (!feed.rounds.contains(number))
                return gone();
        } else {
            std::optional<quint64> from;
            if (!deltaToken.isEmpty()) {
                bool valid = false;
                from = deltaToken.toULongLong(&valid);
                if (!valid || *from >= quint64(feed.states.size()))
                    return gone();
            } else if (feed.selection.isEmpty()) {
                feed.selection = request.rawQuery;
            }
            number = startRound(feed, from, messages, request);
        }
        const QJsonObject answer = page(feed.rounds.value(number), number, index, base.toString() + request.path);
        return FakeResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    });
}

std::optional<quint64> FakeGraphLiveDelta::latestState(const QString& mailbox, const QString& folder) const
{
    std::lock_guard lock(m_state->mutex);
    const auto feed = m_state->feeds.constFind(feedKey(mailbox, folder));
    if (feed == m_state->feeds.cend() || feed->states.isEmpty())
        return std::nullopt;
    return quint64(feed->states.size() - 1);
}

QHash<QString, quint64> FakeGraphLiveDelta::firstStates(const QString& mailbox, const QString& folder) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->feeds.value(feedKey(mailbox, folder)).firstStates;
}

} // namespace qm::test
