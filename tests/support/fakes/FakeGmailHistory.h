#pragma once

#include "fakes/FakeGmailServer.h"

#include <QJsonObject>
#include <QList>

namespace qm::test {

// The Gmail history list (GET /gmail/v1/users/me/history) on a
// FakeGmailServer, as the real one serves it: the records whose id is above
// "startHistoryId", oldest first, in pages of a set size chained by
// "nextPageToken"; every page carries the mailbox's current "historyId";
// "history" is left out of a page without records. A start id below the
// oldest id still kept is answered with 404.
// Also the mailbox's profile (GET /gmail/v1/users/me/profile) with its
// current "historyId".
class FakeGmailHistory
{
public:
    static constexpr QStringView historyPath = u"/gmail/v1/users/me/history";
    static constexpr QStringView profilePath = u"/gmail/v1/users/me/profile";

    // One change of a history record: the array it goes in and its entry.
    struct Change
    {
        QString kind;
        QJsonObject entry;
    };

    // Serves the history on `gmail` from now on; `gmail` must outlive every
    // request made to it (this object need not).
    explicit FakeGmailHistory(FakeGmailServer& gmail);

    // Appends a record; ids must rise.
    void addRecord(quint64 id, const QList<Change>& changes);
    // The mailbox's current history id: this one or, when a later record
    // was added, that record's id (1 with neither).
    void setCurrentHistoryId(quint64 id);
    // Records per page (100 by default).
    void setPageSize(int records);
    // Start ids below this one are no longer valid.
    void setOldestHistoryId(quint64 id);

    // The history requests so far.
    [[nodiscard]] QList<RecordedRequest> requests() const;
    [[nodiscard]] QList<RecordedRequest> profileRequests() const;

    // A message added with its labels.
    [[nodiscard]] static Change added(const QString& messageId, const QStringList& labelIds);
    [[nodiscard]] static Change deleted(const QString& messageId);
    [[nodiscard]] static Change labelsAdded(const QString& messageId, const QStringList& labelIds);
    [[nodiscard]] static Change labelsRemoved(const QString& messageId, const QStringList& labelIds);

private:
    struct State;

    FakeGmailServer& m_gmail;
    std::shared_ptr<State> m_state;
};

} // namespace qm::test
