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

MailReloadMerge::Outcome MailReloadMerge::merge(QList<Email> fetched, const QHash<QString, Email>& cache,
                                                const QSet<QString>& excluded) const
{
    Outcome outcome;
    fetched.removeIf([&excluded](const Email& email) { return excluded.contains(email.id); });
    QList<Email> emails = deduplicate(assignAccounts(std::move(fetched), outcome), outcome);
    restoreCategories(emails, cache, outcome);
    addCached(emails, cache, excluded, outcome);
    sortNewestFirst(emails);
    outcome.emails = std::move(emails);
    return outcome;
}

QList<Email> MailReloadMerge::assignAccounts(QList<Email> emails, Outcome& outcome) const
{
    QList<Email> owned;
    owned.reserve(emails.size());
    for (Email& email : emails) {
        const std::optional<QUuid> account = owningAccount(email);
        if (!account) {
            ++outcome.orphaned;
            continue;
        }
        if (*account != email.providerAccountId) {
            email.providerAccountId = *account;
            ++outcome.remapped;
        }
        owned.append(std::move(email));
    }
    return owned;
}

QList<Email> MailReloadMerge::deduplicate(QList<Email> emails, Outcome& outcome)
{
    // The position of the copy kept so far for each id; a later copy takes
    // its place only when it brings a category the kept one lacks.
    QHash<QString, qsizetype> kept;
    kept.reserve(emails.size());
    std::vector<bool> dropped(size_t(emails.size()), false);
    for (qsizetype i = 0; i < emails.size(); ++i) {
        const auto found = kept.find(emails.at(i).id);
        if (found == kept.end()) {
            kept.insert(emails.at(i).id, i);
            continue;
        }
        ++outcome.deduplicated;
        if (hasCategory(emails.at(i)) && !hasCategory(emails.at(*found))) {
            dropped[size_t(*found)] = true;
            *found = i;
        } else {
            dropped[size_t(i)] = true;
        }
    }
    if (outcome.deduplicated == 0)
        return emails;
    QList<Email> unique;
    unique.reserve(emails.size() - outcome.deduplicated);
    for (qsizetype i = 0; i < emails.size(); ++i) {
        if (!dropped[size_t(i)])
            unique.append(std::move(emails[i]));
    }
    return unique;
}

void MailReloadMerge::restoreCategories(QList<Email>& emails, const QHash<QString, Email>& cache,
                                        Outcome& outcome)
{
    for (Email& email : emails) {
        if (hasCategory(email))
            continue;
        const auto cached = cache.constFind(email.id);
        if (cached == cache.cend() || !hasCategory(*cached))
            continue;
        email.category = cached->category;
        email.secondaryLabels = cached->secondaryLabels;
        email.customLabelIds = cached->customLabelIds;
        ++outcome.restored;
    }
}

void MailReloadMerge::addCached(QList<Email>& emails, const QHash<QString, Email>& cache,
                                const QSet<QString>& excluded, Outcome& outcome) const
{
    QSet<QString> loaded;
    loaded.reserve(emails.size());
    for (const Email& email : std::as_const(emails))
        loaded.insert(email.id);
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        if (loaded.contains(it.key()) || excluded.contains(it.key()) || !hasCategory(*it))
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

void MailReloadMerge::sortNewestFirst(QList<Email>& emails)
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
    QList<Email> sorted;
    sorted.reserve(emails.size());
    for (const auto& [date, index] : order)
        sorted.append(std::move(emails[index]));
    emails = std::move(sorted);
}

} // namespace qm
