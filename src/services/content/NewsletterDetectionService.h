#pragma once

#include "models/EmailList.h"
#include "models/NewsletterSender.h"

#include <QCoroTask>
#include <QList>

namespace qm {

struct Email;
struct PreferredSender;

// Finds the senders whose stored mail looks like newsletters: at least two
// messages from one address (letter case ignored) and at least one body that
// mentions "unsubscribe" anywhere, markup and links included. Headers,
// providers and models play no part. Holds no state.
class NewsletterDetectionService
{
public:
    // Runs `detect` on a worker thread on the given copies, so the caller's
    // thread stays free while long bodies are searched. Never fails.
    [[nodiscard]] static QCoro::Task<QList<NewsletterSender>> identifyNewsletterSenders(
        EmailList emails, QList<PreferredSender> preferredSenders);

    // One record per detected sender, newest mail first; each a fresh id, the
    // lower-cased address, the name of the sender's first message in input
    // order (its address as spelled when it has no name), the newest date and
    // the subjects of the three newest messages. Preferred senders are left out.
    [[nodiscard]] static QList<NewsletterSender> detect(const EmailList& emails,
                                                        const QList<PreferredSender>& preferredSenders);
};

} // namespace qm
