#pragma once

#include "fakes/FakeGraphServer.h"

#include <QJsonArray>

namespace qm::test {

// The Microsoft Graph delta feeds of mail folders
// (GET /v1.0/<mailbox>/mailFolders/<folder>/messages/delta) on a
// FakeGraphServer. A feed is scripted as rounds of pages: a request without
// a token starts round 0; the pages of a round are chained by
// "@odata.nextLink" (a "$skiptoken"), and the last page of round r carries
// an "@odata.deltaLink" (a "$deltatoken") that starts round r + 1. A round
// that is not scripted answers one empty page with the same delta link, as
// a feed without changes does. A change that arrives while the program runs
// goes into the round that the newest delta link handed out starts, as the
// real feed reports it to every link taken before it. Folders and mailboxes are matched by name as
// they appear in the path ("inbox", "sentitems"; "me", "users/<address>").
class FakeGraphDeltaFeeds
{
public:
    static constexpr QStringView deltaPathPattern = u"/v1\\.0/(me|users/[^/]+)/mailFolders/[^/]+/messages/delta";

    // Serves the feeds on `graph` from now on; `graph` must outlive every
    // request made to it (this object need not).
    explicit FakeGraphDeltaFeeds(FakeGraphServer& graph);

    // Appends a round of `pages`, each the items of one page.
    void addRound(const QString& mailbox, const QString& folder, const QList<QJsonArray>& pages);
    // An item that arrives now: at the end of the round the newest delta link
    // handed out starts (round 0, the full query, before any).
    void addArrival(const QString& mailbox, const QString& folder, const QJsonObject& item);
    // `count` pages of one message each ("m1", "m2", ...) as one round.
    void addLongRound(const QString& mailbox, const QString& folder, int count);

    // The delta link that starts `round` of a feed.
    [[nodiscard]] QString deltaLink(const QString& mailbox, const QString& folder, int round) const;
    [[nodiscard]] QList<RecordedRequest> requests() const;

    // An item reporting a message removed from the folder.
    [[nodiscard]] static QJsonObject removedItem(const QString& id, const QString& reason = QStringLiteral("deleted"));

private:
    struct State;

    FakeGraphServer& m_graph;
    std::shared_ptr<State> m_state;
};

} // namespace qm::test
