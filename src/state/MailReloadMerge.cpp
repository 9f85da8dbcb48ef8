/*
 * Combines a freshly read message list with the cached, categorised copies into one list, newest
 * first. The list is first reduced to one copy per id belonging to an active account, then given
 * back the categories it lacks, then extended with categorised messages found only in the cache,
 * and finally sorted. An outcome travels through the steps and collects their counts. The cache is
 * only read throughout; recordListed builds a new one from a list and the old cache.
 */
#include "state/MailReloadMerge.h"

#include "models/EmailAccount.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace qm {

MailReloadMerge::MailReloadMerge(const QList<EmailAccount>& accounts)
{
    for (const EmailAccount& account : accounts) {
        m_active.insert(account.id);
        // Lower case here and in the look-up makes addresses match whatever their case. If two
        // accounts share an address, the later one gets it, though both ids stay active.
        m_accountsByAddress.insert(account.email.toLower(), account.id);
    }
}

bool MailReloadMerge::hasCategory(const Email& email)
{
    return email.category && !email.category->isEmpty();
}

std::optional<QUuid> MailReloadMerge::owningAccount(const Email& email) const
{
    // An active account id wins even when the recipients name another account. Otherwise the first
    // recipient that matches an account decides, and with no match the message has no owner.
    if (m_active.contains(email.providerAccountId))
        return email.providerAccountId;
    for (const EmailAddress& recipient : email.to) {
        const auto found = m_accountsByAddress.constFind(recipient.address.toLower());
        if (found != m_accountsByAddress.cend())
            return *found;
    }
    return std::nullopt;
}

MailReloadMerge::Outcome MailReloadMerge::merge(QList<Email> fetched, const QHash<QString, Email>& cache,
                                                const QSet<QString>& excluded) const
{
    Outcome outcome;
    // The result must include listed messages that still lack a category, since addCached uses its
    // ids to avoid adding a second copy of them.
    const KeptCopies listed = filter(fetched, excluded, outcome);
    restoreCategories(fetched, cache, outcome);
    addCached(fetched, listed, cache, excluded, outcome);
    // Sorting comes last because cached messages were appended in hash order, which is arbitrary.
    sortNewestFirst(fetched);
    outcome.emails = std::move(fetched);
    return outcome;
}

// Exclusions, the account test and the choice of one copy per id in one pass
// over the list, which is then compacted once: a reload handles every stored
// message, and each extra pass moves all of them.
MailReloadMerge::KeptCopies MailReloadMerge::filter(QList<Email>& emails, const QSet<QString>& excluded,
                                                    Outcome& outcome) const
{
    KeptCopies kept;
    kept.reserve(emails.size());
    std::vector<bool> dropped(size_t(emails.size()), false);
    qsizetype dropCount = 0;
    for (qsizetype i = 0; i < emails.size(); ++i) {
        Email& email = emails[i];
        const bool isExcluded = excluded.contains(email.id);
        // An excluded message skips the account test, so it is dropped without being counted as
        // orphaned.
        const std::optional<QUuid> account = isExcluded ? std::nullopt : owningAccount(email);
        if (!account) {
            outcome.orphaned += isExcluded ? 0 : 1;
            // Messages are only marked during the pass; removing them at once would shift the
            // positions stored in kept.
            dropped[size_t(i)] = true;
            ++dropCount;
            continue;
        }
        if (*account != email.providerAccountId) {
            email.providerAccountId = *account;
            ++outcome.remapped;
        }
        const auto found = kept.find(email.id);
        if (found == kept.end()) {
            kept.insert(email.id, i);
            continue;
        }
        // A later copy takes the kept one's place only when it brings a
        // category the kept one lacks.
        ++outcome.deduplicated;
        // Exactly one of the two copies goes, whichever wins, so the count rises once per
        // duplicate.
        ++dropCount;
        // With copies at 0, 3 and 5 of which the last two have a category, 3 replaces 0 and 5 is
        // then dropped, leaving position 3 and two duplicates counted.
        if (hasCategory(email) && !hasCategory(emails.at(*found))) {
            dropped[size_t(*found)] = true;
            *found = i;
        } else {
            dropped[size_t(i)] = true;
        }
    }
    if (dropCount > 0)
        compact(emails, dropped, kept);
    return kept;
}

void MailReloadMerge::compact(QList<Email>& emails, const std::vector<bool>& dropped, KeptCopies& kept)
{
    // The write position never passes the read position, so a move only overwrites a slot that was
    // dropped or already emptied. With 1 dropped out of 0 to 3, message 2 moves to 1, 3 moves to 2
    // and the size becomes 3.
    qsizetype next = 0;
    for (qsizetype i = 0; i < emails.size(); ++i) {
        if (dropped[size_t(i)])
            continue;
        if (next != i) {
            emails[next] = std::move(emails[i]);
            // The id is read from the new slot because the old one has just been moved from.
            kept[emails.at(next).id] = next;
        }
        ++next;
    }
    emails.resize(next);
}

void MailReloadMerge::restoreCategories(QList<Email>& emails, const QHash<QString, Email>& cache, Outcome& outcome)
{
    for (Email& email : emails) {
        if (hasCategory(email))
            continue;
        const auto cached = cache.constFind(email.id);
        if (cached == cache.cend() || !hasCategory(*cached))
            continue;
        // The labels are taken along with the category, so all three come from the same copy; a
        // message with a category of its own keeps its own labels.
        email.category = cached->category;
        email.secondaryLabels = cached->secondaryLabels;
        email.customLabelIds = cached->customLabelIds;
        ++outcome.restored;
    }
}

void MailReloadMerge::addCached(QList<Email>& emails, const KeptCopies& listed, const QHash<QString, Email>& cache,
                                const QSet<QString>& excluded, Outcome& outcome) const
{
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        // Excluded ids need their own test: filter dropped them, so they are absent from listed
        // and would otherwise come back from the cache.
        if (listed.contains(it.key()) || excluded.contains(it.key()) || !hasCategory(*it))
            continue;
        const std::optional<QUuid> account = owningAccount(*it);
        if (!account)
            continue;
        Email email = *it;
        email.providerAccountId = *account;
        emails.append(std::move(email));
        ++outcome.added;
    }
}

QHash<QString, Email> MailReloadMerge::recordListed(const QList<Email>& emails, const QHash<QString, Email>& cache,
                                                    QSet<QString>& processed)
{
    // Built afresh rather than updated in place: replacing an entry frees the
    // message it held, and that is best left to whoever drops the old cache.
    QHash<QString, Email> recorded;
    recorded.reserve(std::max(cache.size(), emails.size()));
    for (const Email& email : emails) {
        // The end iterator stands for using the listed message, either because it has a category
        // or because nothing is cached. Otherwise the whole cached copy is kept, not just its
        // category.
        const auto cached = hasCategory(email) ? cache.cend() : cache.constFind(email.id);
        recorded.insert(email.id, cached == cache.cend() ? email : *cached);
        // Inserting only what is missing leaves a shared set shared.
        if (!processed.contains(email.id))
            processed.insert(email.id);
    }
    // Cached messages that the list does not mention are carried over, so a shorter list does not
    // shrink the cache.
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        if (!recorded.contains(it.key()))
            recorded.insert(it.key(), *it);
    }
    return recorded;
}

void MailReloadMerge::sortNewestFirst(QList<Email>& emails)
{
    // Sorting (date, position) pairs keeps the comparisons cheap; the list is
    // then rebuilt once in the new order.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(emails.size()));
    for (qsizetype i = 0; i < emails.size(); ++i)
        order.emplace_back(emails.at(i).receivedDate.toMSecsSinceEpoch(), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Positions still ascending after the sort mean the list was already in order, or empty, and
    // the rebuild can be skipped.
    if (std::is_sorted(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; }))
        return;
    QList<Email> sorted;
    sorted.reserve(emails.size());
    // Each position occurs once, so no message is moved from twice.
    for (const auto& [date, index] : order)
        sorted.append(std::move(emails[index]));
    emails = std::move(sorted);
}

} // namespace qm
