#pragma once

#include "models/Email.h"
#include "models/EmailList.h"
#include "models/EmailsByKey.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace qm {

struct EmailAccount;

// Turns the messages read from the store into the list the program shows:
// messages of vanished accounts re-pointed by their recipients or dropped,
// temporary exclusions dropped, one copy per message, categories restored
// from the categorised-mail cache, categorised messages that only the cache
// holds added, newest first. A message is its (id, account) pair throughout:
// two accounts holding the same id hold two messages. Linear in the messages
// plus the cache, apart from the one stable sort.
//
// A message belongs to the list only when it passes the account test: its
// account is connected, or one of its `to` addresses is that of a connected
// account (cc and the sender are not looked at). Messages from the store and
// from the cache pass the same test, so that mail of a removed account never
// comes back through the cache.
class MailReloadMerge
{
public:
    struct Outcome
    {
        EmailList emails;
        qsizetype remapped = 0;
        qsizetype orphaned = 0;
        qsizetype deduplicated = 0;
        qsizetype restored = 0;
        qsizetype added = 0;
    };

    // The connected accounts; when two share an address, the later one owns it.
    explicit MailReloadMerge(const QList<EmailAccount>& accounts);

    [[nodiscard]] qsizetype activeAccountCount() const { return m_active.size(); }

    // `fetched` in the store's order, newest first. A message the merge
    // leaves as it is stays the very message given, and a cached one added
    // is the cache's own; one it changes is a new message.
    [[nodiscard]] Outcome merge(EmailList fetched, const EmailsByKey& cache, const QSet<EmailKey>& excluded) const;

    // What a reload leaves in the caches: `cache` where every listed message
    // with a category replaced its entry and every one without got an entry
    // if it had none; every listed id is added to `processed`. Each entry
    // equal to its listed message is the list's own, not a copy.
    [[nodiscard]] static EmailsByKey recordListed(const EmailList& emails, const EmailsByKey& cache,
                                                  QSet<QString>& processed);

    // The connected account `email` belongs to: its own, else the first of
    // its `to` addresses that a connected account has; none when neither.
    [[nodiscard]] std::optional<QUuid> owningAccount(const Email& email) const;

    [[nodiscard]] static bool hasCategory(const Email& email);

private:
    // Positions of the one copy kept per message.
    using KeptCopies = QHash<EmailKey, qsizetype>;

    [[nodiscard]] KeptCopies filter(EmailList& emails, const QSet<EmailKey>& excluded, Outcome& outcome) const;
    static void compact(EmailList& emails, const std::vector<bool>& dropped, qsizetype dropCount);
    static void restoreCategories(EmailList& emails, const EmailsByKey& cache, Outcome& outcome);
    void addCached(EmailList& emails, const KeptCopies& listed, const EmailsByKey& cache,
                   const QSet<EmailKey>& excluded, Outcome& outcome) const;
    static void sortNewestFirst(EmailList& emails);
    // Whether `cache` already holds what recordListed would write for
    // `emails`: each categorised message as listed, an entry for each other,
    // and no copy of a listed message where the list's own would do.
    [[nodiscard]] static bool holdsEveryListed(const EmailList& emails, const EmailsByKey& cache);

    QSet<QUuid> m_active;
    QHash<QString, QUuid> m_accountsByAddress;
};

} // namespace qm
