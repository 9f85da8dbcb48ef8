#pragma once

#include "models/EmailsByKey.h"
#include "state/mail/MailState.h"

namespace qm::bench {

// Every loaded message in the categorised-mail cache, sharing the list's
// copy, and the cache at rest (so that no write is under way in a run).
inline void cacheLoadedMail(MailState& mail)
{
    EmailsByKey cache;
    cache.reserve(mail.emails().size());
    for (qsizetype at = 0; at < mail.emails().size(); ++at)
        cache.insert(mail.emails().at(at).key(), mail.emails().shared(at));
    mail.setCategorizedEmails(std::move(cache));
    mail.flushCaches();
}

} // namespace qm::bench
