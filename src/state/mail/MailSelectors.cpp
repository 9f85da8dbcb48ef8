/*
 * Answers the questions the mail screens ask of one snapshot of accounts, messages, categories and
 * tasks. The constructor takes the snapshot and derives two lookup sets from it, the listed
 * account ids and the category names, which the filters then test each message against. The static
 * rules need no snapshot; the member methods build on them, so a message is put in the "Other"
 * bucket by the same test whether it is listed or counted. Lists are made by filtering in one
 * pass, and counts go through a tally per group name that is then mapped to category ids.
 */
#include "state/mail/MailSelectors.h"

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QSet<QUuid> accountIds(const QList<EmailAccount>& accounts)
{
    QSet<QUuid> ids;
    ids.reserve(accounts.size());
    for (const EmailAccount& account : accounts)
        ids.insert(account.id);
    return ids;
}

QSet<QString> categoryNames(const QList<EmailCategory>& categories)
{
    // Categories that share a name collapse into one entry, which is enough because the set only
    // answers whether a name is known.
    QSet<QString> names;
    names.reserve(categories.size());
    for (const EmailCategory& category : categories)
        names.insert(category.name);
    return names;
}

bool hasCategory(const Email& email, const QString& name)
{
    // An absent category matches no name, not even the empty one.
    return email.category && *email.category == name;
}

// The message id alone is never enough: two accounts may hold the same id.
bool belongTogether(const Email& email, const EmailTask& task)
{
    return email.id == task.emailId && email.providerAccountId == task.providerAccountId;
}

template <typename T, typename Keep>
QList<T> keepIf(const QList<T>& from, Keep keep)
{
    QList<T> kept;
    std::copy_if(from.cbegin(), from.cend(), std::back_inserter(kept), keep);
    return kept;
}

// The kept messages share their places with `from`.
template <typename Keep>
EmailList keepIf(const EmailList& from, Keep keep)
{
    // Walks by position because the shared handle, not just the message, is needed to append
    // without copying.
    EmailList kept;
    for (qsizetype i = 0; i < from.size(); ++i) {
        if (keep(from.at(i)))
            kept.append(from.shared(i));
    }
    return kept;
}

} // namespace

// The sets are built from m_inputs, not from the parameter, which has been moved from by then.
// This relies on m_inputs being declared before both sets in the class.
MailSelectors::MailSelectors(MailSelectorInputs inputs)
    : m_inputs(std::move(inputs))
    , m_activeAccountIds(accountIds(m_inputs.accounts))
    , m_categoryNames(categoryNames(m_inputs.categories))
{
}

QString MailSelectors::otherCategoryName()
{
    return u"Other"_s;
}

QString MailSelectors::newslettersCategoryName()
{
    return u"Newsletters"_s;
}

bool MailSelectors::isShownInInbox(const Email& email)
{
    return email.inInbox.value_or(true);
}

QString MailSelectors::categoryGroup(const Email& email)
{
    // Absent and empty categories become the same group here, and so both fall into the "Other"
    // bucket.
    return email.category.value_or(QString());
}

bool MailSelectors::isOtherBucketName(const QString& group, const QSet<QString>& categoryNames)
{
    // With the categories "Work" and "Other", the groups "", "Other" and "Travel" are in the
    // bucket and "Work" is not. "Other" qualifies even when no category of that name is listed.
    return group.isEmpty() || group == otherCategoryName() || !categoryNames.contains(group);
}

bool MailSelectors::isUnreadNewsletter(const Email& email)
{
    return !email.isRead && hasCategory(email, newslettersCategoryName());
}

int MailSelectors::otherBucketSize(const QHash<QString, int>& byGroup, const QSet<QString>& categoryNames)
{
    int size = 0;
    for (auto group = byGroup.cbegin(); group != byGroup.cend(); ++group) {
        if (isOtherBucketName(group.key(), categoryNames))
            size += group.value();
    }
    return size;
}

QHash<QUuid, int> MailSelectors::countsByCategory(const QHash<QString, int>& byGroup,
                                                  const QList<EmailCategory>& categories,
                                                  const QSet<QString>& categoryNames)
{
    // For the groups "" 2, "Other" 1, "Travel" 3 and "Work" 4 with the categories "Work" and
    // "Other", the bucket is 2 + 1 + 3 = 6, so "Other" gets 6 and "Work" gets 4. A category
    // without messages gets 0 from value().
    const int otherBucket = otherBucketSize(byGroup, categoryNames);
    QHash<QUuid, int> counts;
    counts.reserve(categories.size());
    for (const EmailCategory& category : categories)
        counts.insert(category.id, category.name == otherCategoryName() ? otherBucket : byGroup.value(category.name));
    return counts;
}

bool MailSelectors::isAccountActive(const EmailAccount& account) const
{
    return m_activeAccountIds.contains(account.id);
}

const QList<EmailAccount>& MailSelectors::activeAccounts() const
{
    return m_inputs.accounts;
}

bool MailSelectors::isDisplayable(const Email& email) const
{
    return isShownInInbox(email) && m_activeAccountIds.contains(email.providerAccountId);
}

EmailList MailSelectors::displayableEmails() const
{
    return keepIf(m_inputs.emails, [this](const Email& email) { return isDisplayable(email); });
}

bool MailSelectors::belongsInOtherBucket(const Email& email) const
{
    return isOtherBucketName(categoryGroup(email), m_categoryNames);
}

EmailList MailSelectors::emailsInOtherBucket(const EmailList& from) const
{
    return keepIf(from, [this](const Email& email) { return belongsInOtherBucket(email); });
}

QHash<QUuid, int> MailSelectors::categoryCounts(const EmailList& from) const
{
    QHash<QString, int> byGroup;
    for (const Email& email : from)
        ++byGroup[categoryGroup(email)];
    return countsByCategory(byGroup, m_inputs.categories, m_categoryNames);
}

EmailList MailSelectors::filteredEmails(const EmailList& from, const std::optional<EmailAccount>& selectedAccount,
                                        const std::optional<EmailCategory>& selectedCategory,
                                        const QSet<QString>& temporarilyExcluded) const
{
    // A selected account that is no longer listed narrows nothing: mail of all listed accounts is
    // shown instead of an empty list.
    const std::optional<QUuid> onlyAccount =
        selectedAccount && isAccountActive(*selectedAccount) ? std::optional(selectedAccount->id) : std::nullopt;
    const bool otherSelected = selectedCategory && selectedCategory->name == otherCategoryName();
    return keepIf(from, [&](const Email& email) {
        if (temporarilyExcluded.contains(email.id))
            return false;
        // Holds only for a state that is present and false, so sent mail with an absent state
        // stays. Received mail outside the inbox also stays, which makes this test looser than
        // isDisplayable.
        if (email.isSentByUser && email.inInbox == false)
            return false;
        if (!m_activeAccountIds.contains(email.providerAccountId))
            return false;
        if (onlyAccount && email.providerAccountId != *onlyAccount)
            return false;
        if (!selectedCategory)
            return true;
        return otherSelected ? belongsInOtherBucket(email) : hasCategory(email, selectedCategory->name);
    });
}

QList<EmailTask> MailSelectors::filteredTasks() const
{
    // Without filters the stored list is returned as it is, which shares its data instead of
    // copying each task.
    if (!m_inputs.taskAccountFilter && !m_inputs.selectedTaskStage)
        return m_inputs.tasks;
    return keepIf(m_inputs.tasks, [this](const EmailTask& task) {
        if (m_inputs.taskAccountFilter && task.providerAccountId != *m_inputs.taskAccountFilter)
            return false;
        return !m_inputs.selectedTaskStage || task.stage == *m_inputs.selectedTaskStage;
    });
}

int MailSelectors::taskInboxCount() const
{
    return int(std::count_if(m_inputs.tasks.cbegin(), m_inputs.tasks.cend(),
                             [](const EmailTask& task) { return task.stage == TaskStage::inbox; }));
}

int MailSelectors::unreadNewsletterCount() const
{
    // Temporary exclusions are not subtracted here, so this can count messages that
    // filteredNewsletters leaves out.
    return int(std::count_if(m_inputs.emails.cbegin(), m_inputs.emails.cend(),
                             [this](const Email& email) { return isUnreadNewsletter(email) && isDisplayable(email); }));
}

EmailList MailSelectors::filteredNewsletters() const
{
    const QString newsletters = newslettersCategoryName();
    return keepIf(m_inputs.emails, [&](const Email& email) {
        if (!hasCategory(email, newsletters) || !isDisplayable(email))
            return false;
        // Tested by id and account together, so excluding a message in one account leaves the same
        // id in another account listed.
        if (m_inputs.temporarilyExcludedEmailIds.contains(email.key()))
            return false;
        return !m_inputs.newsletterAccountFilter || email.providerAccountId == *m_inputs.newsletterAccountFilter;
    });
}

std::optional<Email> MailSelectors::emailFor(const EmailTask& task) const
{
    // Scans the list from the front on each call and returns a copy, so the result does not depend
    // on this object staying alive.
    const auto found = std::find_if(m_inputs.emails.cbegin(), m_inputs.emails.cend(),
                                    [&task](const Email& email) { return belongTogether(email, task); });
    if (found == m_inputs.emails.cend())
        return std::nullopt;
    return *found;
}

std::optional<EmailTask> MailSelectors::taskFor(const Email& email) const
{
    const auto found = std::find_if(m_inputs.tasks.cbegin(), m_inputs.tasks.cend(),
                                    [&email](const EmailTask& task) { return belongTogether(email, task); });
    if (found == m_inputs.tasks.cend())
        return std::nullopt;
    return *found;
}

bool MailSelectors::hasTaskFor(const Email& email) const
{
    return taskFor(email).has_value();
}

} // namespace qm
