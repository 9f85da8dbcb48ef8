#include "models/NewsletterSender.h"

#include "models/RecordHash.h"

namespace qm {

size_t qHash(const NewsletterSender& s, size_t seed)
{
    return hashFields(seed, s.id, s.senderAddress, s.senderName, s.emailCount, s.lastEmailDate, s.sampleSubjects,
                      s.unsubscribeResult);
}

} // namespace qm
