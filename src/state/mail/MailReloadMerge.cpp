#include "state/mail/MailReloadMerge.h"

#include "models/EmailAccount.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace qm {

MailReloadMerge::MailReloadMerge(const QList<EmailAccount>& accounts)
{
    for (const EmailAccount& account : accounts) {
        m_active.insert(account.id);
        m_accountsByAddress.insert(account.email.toLower(), account.id);
    }
}

bool MailReloadMerge::hasCategory(const Email& email)
{
    return email.category && !email.category->isEmpty();
}

std::optional<QUuid> MailReloadMerge::owningAccount(const Email& email) const
{
    if (m_active.contains(email.providerAccountId))
        return email.providerAccountId;
    for (const EmailAddress& recipient : email.to) {
        const auto found = m_accountsByAddress.constFind(recipient.address.toLower());
        if (found != m_accountsByAddress.cend())
            return *found;
    }
    return std::nullopt;
}

MailReloadMerge::Outcome MailReloadMerge::merge(EmailList fetched, const EmailsByKey& cache,
                                                const QSet<EmailKey>& excluded) const
{
    Outcome outcome;
    const KeptCopies listed = filter(fetched, excluded, outcome);
    restoreCategories(fetched, cache, outcome);
    addCached(fetched, listed, cache, excluded, outcome);
    sortNewestFirst(fetched);
    outcome.emails = std::move(fetched);
    return outcome;
}

// The account test, exclusions and the choice of one copy per message in one
// pass over the list, which is then compacted once: a reload handles every
// stored message, and each extra pass moves all of them. Exclusions name
// messages as the list showed them, so they are tested after re-pointing.
MailReloadMerge::KeptCopies MailReloadMerge::filter(EmailList& emails, const QSet<EmailKey>& excluded,
                                                    Outcome& outcome) const
{
    KeptCopies kept;
    kept.reserve(emails.size());
    std::vector<bool> dropped(size_t(emails.size()), false);
    qsizetype dropCount = 0;
    const auto drop = [&dropped, &dropCount](qsizetype at) {
        dropped[size_t(at)] = true;
        ++dropCount;
    };
    for (qsizetype i = 0; i < emails.size(); ++i) {
        const Email& email = emails.at(i);
        const std::optional<QUuid> account = owningAccount(email);
        if (!account) {
            ++outcome.orphaned;
            drop(i);
            continue;
        }
        EmailKey key{email.id, *account};
        if (!excluded.isEmpty() && excluded.contains(key)) {
            drop(i);
            continue;
        }
        if (*account != email.providerAccountId) {
            auto repointed = std::make_shared<Email>(email);
            repointed->providerAccountId = *account;
            emails.replace(i, std::move(repointed));
            ++outcome.remapped;
        }
        const auto found = kept.find(key);
        if (found == kept.end()) {
            kept.insert(std::move(key), i);
            continue;
        }
        // A later copy takes the kept one's place only when it brings a
        // category the kept one lacks.
        ++outcome.deduplicated;
        if (hasCategory(emails.at(i)) && !hasCategory(emails.at(*found))) {
            drop(*found);
            *found = i;
        } else {
            drop(i);
        }
    }
    if (dropCount > 0)
        compact(emails, dropped, dropCount);
    return kept;
}

// Only which messages are kept matters from here on, not where they stand.
void MailReloadMerge::compact(EmailList& emails, const std::vector<bool>& dropped, qsizetype dropCount)
{
    EmailList compacted;
    compacted.reserve(emails.size() - dropCount);
    for (qsizetype i = 0; i < emails.size(); ++i) {
        if (!dropped[size_t(i)])
            compacted.append(emails.shared(i));
    }
    emails = std::move(compacted);
}

void MailReloadMerge::restoreCategories(EmailList& emails, const EmailsByKey& cache, Outcome& outcome)
{
    for (qsizetype i = 0; i < emails.size(); ++i) {
        const Email& email = emails.at(i);
        if (hasCategory(email))
            continue;
        const auto cached = cache.constFind(email.key());
        if (cached == cache.cend() || !hasCategory(*cached))
            continue;
        auto restored = std::make_shared<Email>(email);
        restored->category = cached->category;
        restored->secondaryLabels = cached->secondaryLabels;
        restored->customLabelIds = cached->customLabelIds;
        emails.replace(i, std::move(restored));
        ++outcome.restored;
    }
}

void MailReloadMerge::addCached(EmailList& emails, const KeptCopies& listed, const EmailsByKey& cache,
                                const QSet<EmailKey>& excluded, Outcome& outcome) const
{
    // Two entries can name one message once a removed account's entry is
    // re-pointed to a connected account: only the first is added.
    QSet<EmailKey> added;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        if (!hasCategory(*it))
            continue;
        const std::optional<QUuid> account = owningAccount(*it);
        if (!account)
            continue;
        EmailKey key{it->id, *account};
        if (listed.contains(key) || excluded.contains(key) || added.contains(key))
            continue;
        if (*account == it->providerAccountId) {
            emails.append(it.shared());
        } else {
            auto repointed = std::make_shared<Email>(*it);
            repointed->providerAccountId = *account;
            emails.append(std::move(repointed));
        }
        added.insert(std::move(key));
        ++outcome.added;
    }
}

EmailsByKey MailReloadMerge::recordListed(const EmailList& emails, const EmailsByKey& cache, QSet<QString>& processed)
{
    for (const Email& email : emails) {
        // Inserting only what is missing leaves a shared set shared.
        if (!processed.contains(email.id))
            processed.insert(email.id);
    }
    // From the second reload of a session on, the cache is most often what
    // it would become: kept as it is, it is shared instead of copied.
    if (holdsEveryListed(emails, cache))
        return cache;
    // Built afresh rather than updated in place: replacing an entry frees the
    // message it held, and that is best left to whoever drops the old cache.
    EmailsByKey recorded;
    recorded.reserve(std::max(cache.size(), emails.size()));
    for (qsizetype i = 0; i < emails.size(); ++i) {
        const EmailList::Shared& email = emails.shared(i);
        EmailKey key = email->key();
        const auto cached = hasCategory(*email) ? cache.cend() : cache.constFind(key);
        const bool ownCopy = cached != cache.cend() && cached.shared() != email && *cached != *email;
        recorded.insert(key, ownCopy ? cached.shared() : email);
    }
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        if (!recorded.contains(it.key()))
            recorded.insert(it.key(), it.shared());
    }
    return recorded;
}

bool MailReloadMerge::holdsEveryListed(const EmailList& emails, const EmailsByKey& cache)
{
    for (qsizetype i = 0; i < emails.size(); ++i) {
        const EmailList::Shared& email = emails.shared(i);
        const auto cached = cache.constFind(email->key());
        if (cached == cache.cend())
            return false;
        // An uncategorised message keeps a cache entry that differs from it.
        if (cached.shared() != email && (hasCategory(*email) || *cached == *email))
            return false;
    }
    return true;
}

void MailReloadMerge::sortNewestFirst(EmailList& emails)
{
    // Sorting (date, position) pairs keeps the comparisons cheap; the list is
    // then rebuilt once in the new order.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(emails.size()));
    for (qsizetype i = 0; i < emails.size(); ++i)
        order.emplace_back(emails.at(i).receivedDate.toMSecsSinceEpoch(), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (std::is_sorted(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; }))
        return;
    EmailList sorted;
    sorted.reserve(emails.size());
    for (const auto& [date, index] : order)
        sorted.append(emails.shared(index));
    emails = std::move(sorted);
}

} // namespace qm
