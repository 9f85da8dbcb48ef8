#pragma once

#include "fakes/FakeGraphServer.h"

#include <QHash>
#include <QJsonObject>
#include <QList>

#include <memory>
#include <optional>

namespace qm::test {

// The Microsoft Graph delta feeds of the inbox and the sent items
// (GET /v1.0/<mailbox>/mailFolders/{inbox,sentitems}/messages/delta) on a
// FakeGraphServer, computed from the folders as they are, as Graph does: a
// request without a token starts a round that lists every message of the
// folder; one with "$deltatoken=<n>" starts a round of what changed since
// the folder's state number n: each message added or changed (whole), and
// an "@removed" item for each one that left. A round takes the folder's
// state when it starts, so a change made while it is read comes in the
// next one. Its pages hold "Prefer: odata.maxpagesize" items (10 without),
// chained by "@odata.nextLink" ("$skiptoken"); the last page carries the
// "@odata.deltaLink" of the state the round started from. Members are
// selected as the first request of the feed asked ("$select", "$expand");
// delta links keep that selection. A token this feed never handed out
// gets 410 "SyncStateNotFound", as an expired one does.
//
// The folders are the FakeGraphServer's.
class FakeGraphLiveDelta
{
public:
    static constexpr QStringView deltaPathPattern =
        u"/v1\\.0/(me|users/[^/]+)/mailFolders/(inbox|sentitems)/messages/delta";

    // Serves the feeds on `graph` from now on; `graph` must outlive every
    // request made to it (this object need not).
    explicit FakeGraphLiveDelta(FakeGraphServer& graph);

    // The number of the feed's ("inbox", "sentitems") latest state handed
    // out; none before its first round.
    [[nodiscard]] std::optional<quint64> latestState(const QString& mailbox, const QString& folder) const;
    // Message id to the first state of the feed that held it.
    [[nodiscard]] QHash<QString, quint64> firstStates(const QString& mailbox, const QString& folder) const;

private:
    struct State;

    std::shared_ptr<State> m_state;
};

} // namespace qm::test
