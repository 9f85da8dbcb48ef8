#pragma once

#include "models/ConversationEvent.h"
#include "models/ConversationSummary.h"
#include "models/EmailKey.h"
#include "models/EmailList.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

namespace qm {

class DatabaseService;
struct Email;

// Thread facts from the stored mail alone, never from a provider. A thread is
// the messages of one account that share a conversation id; whether the user
// replied or forwarded is read from the direction flag, the Message-ID links,
// the provider's last-verb number and the subject's forward prefix.
class ConversationService
{
public:
    explicit ConversationService(DatabaseService& database);

    // The summary of its thread for every message with a conversation id,
    // keyed by (message id, account): the same id under two accounts belongs
    // to two threads. Pure; safe on any thread.
    [[nodiscard]] static QHash<EmailKey, ConversationSummary> batchConversationSummaries(const EmailList& emails);

    // The stored messages of the message's thread as events, oldest first;
    // empty without touching the store when it has no conversation id. Store
    // failures are thrown unchanged. Main thread.
    [[nodiscard]] QCoro::Task<QList<ConversationEvent>> conversationTimeline(Email email) const;

    // Whether the subject, without blanks and tabs at either end, begins with
    // a forward prefix of one of the common mail languages (letter case counts).
    [[nodiscard]] static bool isForwardSubject(const QString& subject);

private:
    DatabaseService& m_database;
};

} // namespace qm
