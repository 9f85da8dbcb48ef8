#include "models/ConversationSummary.h"

#include "models/RecordHash.h"

namespace qm {

size_t qHash(const ConversationSummary& s, size_t seed)
{
    return hashFields(seed, s.conversationId, s.messageCount, s.hasUserReply, s.hasForward, s.participants,
                      s.latestDate, s.hasNewReply);
}

} // namespace qm
