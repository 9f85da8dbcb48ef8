#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QStringList>

#include <optional>

namespace qm {

// One page of the Gmail history list, sorted into what the history feed acts
// on. Records are taken in order, and within a record its added messages,
// deleted messages, removed labels and added labels, in that order. Of the
// system labels only "INBOX", "SENT" and "UNREAD" count; the other labels
// are followed as they are taken off messages and given back. Entries
// without a message id are skipped.
struct GmailHistoryPage
{
    // The mailbox's history id when the page was served.
    std::optional<quint64> historyId;
    std::optional<QString> nextPageToken;
    // The id of the page's last history record: everything up to it has been
    // seen once this page is handled.
    std::optional<quint64> lastRecordId;

    // Messages whose "INBOX" label came back while they were not among the
    // added ones at that moment, in the order met (repeats kept).
    QStringList inboxStubIds;
    // Messages to read in full (added to the inbox or sent), each once, in
    // the order first met; a message deleted later on the page is dropped.
    QStringList addedIds;
    // Added messages that carried "SENT" without "INBOX".
    QSet<QString> sentIds;
    // Messages whose "UNREAD" label was removed.
    QStringList readIds;
    // Messages whose "INBOX" label was removed.
    QStringList leftInboxIds;
    // Every deleted message, in the order met, repeats kept.
    QStringList deletedIds;
    // Per message, the label ids the page takes off and does not give back
    // later on it, and those it gives and does not take off again.
    QHash<QString, QSet<QString>> labelsTakenOff;
    QHash<QString, QSet<QString>> labelsGiven;

    // Throws JsonDecodeError when `data` is not JSON; none when its top
    // level is not an object. A "history" that is not an array of objects
    // adds no changes.
    [[nodiscard]] static std::optional<GmailHistoryPage> read(const QByteArray& data);

    // Read ids that were not added: each gets a read-status record.
    [[nodiscard]] QStringList readStubIds() const;
    // Left-inbox ids neither added nor read: each gets an archived record.
    [[nodiscard]] QStringList leftInboxStubIds() const;

    // A history id given as decimal text (an optional "+", digits only) or
    // as a whole, non-negative JSON number; none otherwise.
    [[nodiscard]] static std::optional<quint64> historyIdOf(const QJsonValue& value);
};

} // namespace qm
