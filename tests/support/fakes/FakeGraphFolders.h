#pragma once

#include "fakes/FakeGraphServer.h"

namespace qm::test {

// Where the messages of a FakeGraphServer's mailboxes lie, as Graph tells it:
// GET /v1.0/<mailbox>/mailFolders/inbox answers the inbox folder, and
// GET /v1.0/<mailbox>/messages/<id> answers the message with its
// "parentFolderId": the inbox for a message in the mailbox's inbox
// (FakeGraphServer::addInboxMessage), the sent items for one of those
// (FakeGraphServer::addSentMessage), the folder given to `fileMessage` for
// one filed elsewhere, the folder a move or delete took it to (its id keeps
// to the message, as Graph's immutable ids do), Graph's 404 for any other.
// Like Graph, a "$select"
// limits the answer to "id" and the selected members. Both routes also
// answer inside JSON batches.
class FakeGraphFolders
{
public:
    static constexpr QStringView inboxFolderId = u"AQMkADAwATM0MDAAMS1iNWI2LTBhZDItMDACLTAwCgAuAAADinbox";
    static constexpr QStringView sentItemsFolderId = u"AQMkADAwATM0MDAAMS1iNWI2LTBhZDItMDACLTAwCgAuAAADsentitems";
    static constexpr QStringView inboxPathPattern = u"/v1\\.0/(me|users/[^/]+)/mailFolders/inbox";

    // Serves the routes on `graph` from now on; `graph` must outlive every
    // request made to it (this object need not).
    explicit FakeGraphFolders(FakeGraphServer& graph);

    // The id of the folder a well-known name ("archive", "junkemail",
    // "deleteditems") stands for.
    [[nodiscard]] static QString folderIdOf(const QString& wellKnownName);

    // A message of `mailbox` lying in the folder `folderId` (not the inbox).
    void fileMessage(const QString& mailbox, const QString& id, const QString& folderId);

    // The inbox folder look-ups made so far.
    [[nodiscard]] QList<RecordedRequest> folderRequests() const;

private:
    struct State;

    FakeGraphServer& m_graph;
    std::shared_ptr<State> m_state;
};

} // namespace qm::test
