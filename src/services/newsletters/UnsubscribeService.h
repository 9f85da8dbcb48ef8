#pragma once

#include "models/EmailList.h"
#include "models/UnsubscribeLinkResult.h"
#include "services/llm/OllamaServiceFactory.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace qm {

struct Email;

// Searches one newsletter sender's newest stored messages for a link that
// unsubscribes the user: by fixed patterns first, then by asking the local
// model, accepting only a link that really occurs in the message it came from.
// The model client is built afresh for every search from the settings of the
// moment. Model requests go out from the calling (main) thread; pattern work
// runs on workers. Holds no state of its own.
class UnsubscribeService
{
public:
    static constexpr auto noEmailsReason = u"No emails found from this sender";
    static constexpr auto noLinkReason = u"No valid unsubscribe link found in recent emails";

    explicit UnsubscribeService(OllamaServiceFactory ollama);

    // Looks through the `maxEmailsToCheck` newest messages of `senderAddress`
    // (letter case ignored) among `emails`, newest first, and stops at the first
    // accepted link: found with confidence 1.0 (pattern) or 0.9 (model). Once a
    // model request fails the rest of the search uses the patterns only, and
    // ends in error with the client's message when they find nothing; otherwise
    // notFound. Never throws.
    [[nodiscard]] QCoro::Task<UnsubscribeLinkResult> findUnsubscribeLink(QString senderAddress, EmailList emails,
                                                                         int maxEmailsToCheck) const;

private:
    OllamaServiceFactory m_ollama;
};

} // namespace qm
