#pragma once

#include "models/EmailAddress.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace qm {

// What the stored mail shows of one thread, next to each of its messages.
struct ConversationSummary
{
    QString conversationId;
    qint64 messageCount = 0;
    bool hasUserReply = false;
    bool hasForward = false;
    // Senders in order of first appearance, one per address.
    QList<EmailAddress> participants;
    // The received date of the newest message.
    QDateTime latestDate;
    // Someone else answered the user, or wrote after the user's latest message.
    bool hasNewReply = false;

    friend bool operator==(const ConversationSummary&, const ConversationSummary&) = default;
};

[[nodiscard]] size_t qHash(const ConversationSummary& summary, size_t seed = 0);

} // namespace qm
