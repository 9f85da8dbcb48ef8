/*
 * Keeps running counts of mail and tasks and publishes the values derived from them. EmailTallies
 * remembers what each message added, so that a later change or removal can subtract exactly that
 * without the old message. Accounts and categories are applied only in publish, so changing them
 * needs no recount. The methods that change the counted data end in publish, while offerTallies
 * merely stores a result for the next resetEmails.
 */
#include "state/mail/MailCounts.h"

#include "core/ReleaseInBackground.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "models/EmailTask.h"
#include "state/mail/MailSelectorInputs.h"
#include "state/mail/MailSelectors.h"

namespace qm {

namespace {

// Stores `value` and tells whether that changed anything.
template <typename T>
bool update(T& published, T value)
{
    if (published == value)
        return false;
    published = std::move(value);
    return true;
}

} // namespace

MailCounts::MailCounts(QObject* parent)
    : QObject(parent)
{
}

void MailCounts::reset(const MailSelectorInputs& inputs)
{
    takeAccounts(inputs.accounts);
    takeCategories(inputs.categories);
    m_emails = EmailTallies::of(inputs.emails);
    clearTasks();
    for (const EmailTask& task : inputs.tasks)
        addTask(task);
    // Published once, after all four inputs are in place, so no signal is sent for a mix of old
    // and new inputs.
    publish();
}

void MailCounts::setAccounts(const QList<EmailAccount>& accounts)
{
    takeAccounts(accounts);
    publish();
}

void MailCounts::setCategories(const QList<EmailCategory>& categories)
{
    takeCategories(categories);
    publish();
}

MailCounts::EmailTallies MailCounts::EmailTallies::of(const EmailList& emails)
{
    EmailTallies tallies;
    // An upper bound: messages not shown in the inbox get no entry.
    tallies.m_entries.reserve(emails.size());
    for (const Email& email : emails)
        tallies.add(email);
    return tallies;
}

void MailCounts::resetEmails(const EmailList& emails)
{
    // A list still shared with the offered one is that list, unchanged.
    const bool offered = m_offered && m_offered->first.isSameListAs(emails);
    EmailTallies next = offered ? std::move(m_offered->second) : EmailTallies::of(emails);
    // The tallies let go of hold an entry for each message: freed on a worker.
    releaseInBackground(std::exchange(m_emails, std::move(next)));
    if (m_offered)
        releaseInBackground(std::move(m_offered->second));
    // An offer serves a single reset, whether it matched or not.
    m_offered.reset();
    publish();
}

void MailCounts::offerTallies(EmailList emails, EmailTallies tallies)
{
    m_offered.emplace(std::move(emails), std::move(tallies));
}

void MailCounts::upsertEmail(const Email& email)
{
    m_emails.add(email);
    publish();
}

void MailCounts::removeEmail(const EmailKey& key)
{
    m_emails.drop(key);
    publish();
}

void MailCounts::removeEmails(const QList<EmailKey>& keys)
{
    for (const EmailKey& key : keys)
        m_emails.drop(key);
    // One publish for the whole batch, so each changed value is signalled once instead of once per
    // message.
    publish();
}

void MailCounts::resetTasks(const QList<EmailTask>& tasks)
{
    clearTasks();
    for (const EmailTask& task : tasks)
        addTask(task);
    publish();
}

void MailCounts::upsertTask(const EmailTask& task)
{
    addTask(task);
    publish();
}

void MailCounts::removeTask(const QUuid& taskId)
{
    dropTask(taskId);
    publish();
}

void MailCounts::EmailTallies::add(const Email& email)
{
    // Replacing a key first takes its old share out, so a repeated key counts once.
    drop(email.key());
    // The old entry is already out at this point, so an update that hides a message leaves it
    // uncounted.
    if (!MailSelectors::isShownInInbox(email))
        return;
    const Entry entry{email.providerAccountId, MailSelectors::categoryGroup(email),
                      MailSelectors::isUnreadNewsletter(email)};
    // The entry is kept as it was counted, because the message may have another category or read
    // state by the time it is dropped.
    m_entries.insert(email.key(), entry);
    tally(entry, +1);
}

// An unknown key changes nothing, which lets add call this for new messages and makes removing a
// hidden one harmless.
void MailCounts::EmailTallies::drop(const EmailKey& key)
{
    const auto found = m_entries.constFind(key);
    if (found == m_entries.cend())
        return;
    // Subtracted before the erase, since the entry is read in place from the hash.
    tally(found.value(), -1);
    m_entries.erase(found);
}

void MailCounts::EmailTallies::tally(const Entry& entry, int sign)
{
    // operator[] starts a new account at zero. An account whose messages are all gone keeps its
    // tally, which then adds nothing in publish.
    Tally& account = m_tallies[entry.account];
    account.messages += sign;
    if (entry.unreadNewsletter)
        account.unreadNewsletters += sign;
    int& inGroup = account.byGroup[entry.group];
    // For example, a group at 2 goes to 1 and then 0 as its two messages are dropped, and its name
    // is removed.
    inGroup += sign;
    // Names that empty out are dropped, so a tally holds only the names in use.
    if (inGroup == 0)
        account.byGroup.remove(entry.group);
}

void MailCounts::clearTasks()
{
    m_taskInInbox.clear();
    m_tasksInInbox = 0;
}

void MailCounts::addTask(const EmailTask& task)
{
    // Takes the old stage out first: with 3 tasks in the inbox, moving one to another stage
    // subtracts 1, adds 0 and leaves 2.
    dropTask(task.id);
    const bool inInbox = task.stage == TaskStage::inbox;
    m_taskInInbox.insert(task.id, inInbox);
    m_tasksInInbox += inInbox ? 1 : 0;
}

void MailCounts::dropTask(const QUuid& taskId)
{
    const auto found = m_taskInInbox.constFind(taskId);
    if (found == m_taskInInbox.cend())
        return;
    m_tasksInInbox -= found.value() ? 1 : 0;
    m_taskInInbox.erase(found);
}

void MailCounts::takeAccounts(const QList<EmailAccount>& accounts)
{
    m_activeAccountIds.clear();
    for (const EmailAccount& account : accounts)
        m_activeAccountIds.insert(account.id);
}

void MailCounts::takeCategories(const QList<EmailCategory>& categories)
{
    // The full list is kept beside the set of names because the count per category needs both,
    // while the "Other" bucket needs only the names.
    m_categories = categories;
    m_categoryNames.clear();
    for (const EmailCategory& category : categories)
        m_categoryNames.insert(category.name);
}

void MailCounts::publish()
{
    QHash<QString, int> byGroup;
    int displayable = 0;
    int unreadNewsletters = 0;
    // Starts from the listed accounts, so tallies of an unlisted account stay in memory but count
    // for nothing, and count again as soon as the account is listed.
    for (const QUuid& accountId : std::as_const(m_activeAccountIds)) {
        const auto account = m_emails.m_tallies.constFind(accountId);
        if (account == m_emails.m_tallies.cend())
            continue;
        displayable += account->messages;
        unreadNewsletters += account->unreadNewsletters;
        // Merges the accounts by category name: 3 messages in one account and 2 in another under
        // the same name give 5.
        for (auto group = account->byGroup.cbegin(); group != account->byGroup.cend(); ++group)
            byGroup[group.key()] += group.value();
    }

    // Each value is stored just before its own signal, so a slot on displayableCountChanged that
    // reads one of the later values still gets the previous one.
    if (update(m_displayableCount, displayable))
        Q_EMIT displayableCountChanged();
    if (update(m_otherBucketCount, MailSelectors::otherBucketSize(byGroup, m_categoryNames)))
        Q_EMIT otherBucketCountChanged();
    if (update(m_categoryCounts, MailSelectors::countsByCategory(byGroup, m_categories, m_categoryNames)))
        Q_EMIT categoryCountsChanged();
    if (update(m_unreadNewsletterCount, unreadNewsletters))
        Q_EMIT unreadNewsletterCountChanged();
    if (update(m_taskInboxCount, m_tasksInInbox))
        Q_EMIT taskInboxCountChanged();
}

} // namespace qm
