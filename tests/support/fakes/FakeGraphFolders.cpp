#include "fakes/FakeGraphFolders.h"

#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>

#include <mutex>

namespace qm::test {

using namespace Qt::StringLiterals;

struct FakeGraphFolders::State
{
    std::mutex mutex;
    // "<mailbox>/<message id>" to the folder it was filed in.
    QMap<QString, QString> filed;
};

namespace {

// Only "id" and the members named by "$select", when there is one.
QJsonObject selected(const QJsonObject& object, const RecordedRequest& request)
{
    const QString select = request.query.queryItemValue(u"$select"_s, QUrl::FullyDecoded);
    if (select.isEmpty())
        return object;
    QJsonObject result{{u"id"_s, object.value(u"id")}};
    for (const QString& member : select.split(u',', Qt::SkipEmptyParts)) {
        if (object.contains(member))
            result.insert(member, object.value(member));
    }
    return result;
}

} // namespace

FakeGraphFolders::FakeGraphFolders(FakeGraphServer& graph)
    : m_graph(graph)
    , m_state(std::make_shared<State>())
{
    graph.http().routeMatching("GET", inboxPathPattern.toString(), [](const RecordedRequest& request) {
        const QJsonObject folder{
            {u"id"_s, inboxFolderId.toString()}, {u"displayName"_s, u"Inbox"_s}, {u"totalItemCount"_s, 0}};
        return FakeResponse::json(compactJson(selected(folder, request)));
    });

    graph.http().routeMatching("GET", u"/v1\\.0/(me|users/[^/]+)/messages/.+"_s,
                               [&graph, state = m_state](const RecordedRequest& request) {
        // From the target as sent: a "/" inside a percent-encoded id
        // stays part of the id.
        static const QRegularExpression message(u"^/v1\\.0/(me|users/[^/]+)/messages/([^/?]+)$"_s);
        const QByteArray path = request.target.split('?').first();
        const auto match = message.match(QString::fromLatin1(path));
        const QString mailbox = QUrl::fromPercentEncoding(match.captured(1).toLatin1());
        const QString id = QUrl::fromPercentEncoding(match.captured(2).toLatin1());
        std::optional<QJsonObject> found = graph.inboxMessage(mailbox, id);
        if (found)
            found->insert(u"parentFolderId"_s, inboxFolderId.toString());
        for (const QJsonObject& sent : graph.sentMessages(mailbox)) {
            if (!found && sent.value(u"id"_s).toString() == id) {
                found = sent;
                found->insert(u"parentFolderId"_s, sentItemsFolderId.toString());
            }
        }
        if (!found) {
            std::lock_guard lock(state->mutex);
            const QString key = mailbox + u'/' + id;
            if (state->filed.contains(key))
                found = QJsonObject{{u"id"_s, id}, {u"parentFolderId"_s, state->filed.value(key)}};
        }
        // An immutable id outlives a move: the message is found where it went.
        for (const auto& [movedId, destination] : graph.movedMessages(mailbox)) {
            if (!found && movedId == id)
                found = QJsonObject{{u"id"_s, id}, {u"parentFolderId"_s, folderIdOf(destination)}};
        }
        if (!found)
            return FakeGraphServer::error(404, u"ErrorItemNotFound"_s,
                                          u"The specified object was not found in the store."_s);
        return FakeResponse::json(compactJson(selected(*found, request)));
    });
}

QString FakeGraphFolders::folderIdOf(const QString& wellKnownName)
{
    return u"AQMkADAwATM0MDAAMS1iNWI2LTBhZDItMDACLTAwCgAuAAAD"_s + wellKnownName;
}

void FakeGraphFolders::fileMessage(const QString& mailbox, const QString& id, const QString& folderId)
{
    std::lock_guard lock(m_state->mutex);
    m_state->filed.insert(mailbox + u'/' + id, folderId);
}

QList<RecordedRequest> FakeGraphFolders::folderRequests() const
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(inboxPathPattern.toString()));
    QList<RecordedRequest> matching = m_graph.http().requests();
    matching.removeIf([](const RecordedRequest& request) { return !pattern.match(request.path).hasMatch(); });
    return matching;
}

} // namespace qm::test
