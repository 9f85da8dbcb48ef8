#pragma once

#include "state/mail/MailSelectorInputs.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace qm {

// The read-only views of the state that the screens and the state operations
// read: active accounts, displayable mail, the "Other" bucket, per-category
// counts, the Emails-pane list, the filtered tasks, the tab badges, the
// newsletter feed and the pairing of a message with its task.
//
// Built over one snapshot of the inputs; nothing is cached between snapshots,
// nothing is sorted, and every list keeps the order of the list it was taken
// from. A message and a task belong together only when both the message id
// and the account id match. Category names compare exactly.
class MailSelectors
{
public:
    explicit MailSelectors(MailSelectorInputs inputs);

    // The two category names that carry meaning here.
    [[nodiscard]] static QString otherCategoryName();
    [[nodiscard]] static QString newslettersCategoryName();

    // The shared rules, for callers that keep their own tallies.
    // A message counts as shown when its inbox state is absent or true.
    [[nodiscard]] static bool isShownInInbox(const Email& email);
    // The name that groups a message: an absent category groups as the empty name.
    [[nodiscard]] static QString categoryGroup(const Email& email);
    // Empty, "Other" or a name outside `categoryNames`.
    [[nodiscard]] static bool isOtherBucketName(const QString& group, const QSet<QString>& categoryNames);
    [[nodiscard]] static bool isUnreadNewsletter(const Email& email);
    // The size of the "Other" bucket of messages counted per group.
    [[nodiscard]] static int otherBucketSize(const QHash<QString, int>& byGroup, const QSet<QString>& categoryNames);
    // The per-category counts of messages counted per group.
    [[nodiscard]] static QHash<QUuid, int> countsByCategory(const QHash<QString, int>& byGroup,
                                                            const QList<EmailCategory>& categories,
                                                            const QSet<QString>& categoryNames);

    // An account with the same id is listed.
    [[nodiscard]] bool isAccountActive(const EmailAccount& account) const;
    // Every listed account is active.
    [[nodiscard]] const QList<EmailAccount>& activeAccounts() const;
    // The messages of active accounts whose inbox state is absent or true.
    [[nodiscard]] EmailList displayableEmails() const;

    [[nodiscard]] bool belongsInOtherBucket(const Email& email) const;
    [[nodiscard]] EmailList emailsInOtherBucket(const EmailList& from) const;
    // One entry per category id, zeros included. The category named "Other"
    // counts the whole "Other" bucket; two categories of one name count alike.
    [[nodiscard]] QHash<QUuid, int> categoryCounts(const EmailList& from) const;

    // The Emails-pane list: drops excluded ids, sent mail that left the inbox
    // and mail of unlisted accounts; then narrows to the selected account
    // when it is still listed, and to the selected category.
    [[nodiscard]] EmailList filteredEmails(const EmailList& from, const std::optional<EmailAccount>& selectedAccount,
                                           const std::optional<EmailCategory>& selectedCategory,
                                           const QSet<QString>& temporarilyExcluded) const;

    // The tasks narrowed by the account and stage filters, in stored order.
    [[nodiscard]] QList<EmailTask> filteredTasks() const;
    // Tasks in the inbox stage over every account; the filters play no part.
    [[nodiscard]] int taskInboxCount() const;
    // Displayable "Newsletters" mail not yet read.
    [[nodiscard]] int unreadNewsletterCount() const;
    // Displayable "Newsletters" mail without the excluded ids, narrowed to the
    // newsletter account filter when set.
    [[nodiscard]] EmailList filteredNewsletters() const;

    // The first message of the task's (id, account); none when gone.
    [[nodiscard]] std::optional<Email> emailFor(const EmailTask& task) const;
    // The first task of the message's (id, account); none when it has none.
    [[nodiscard]] std::optional<EmailTask> taskFor(const Email& email) const;
    [[nodiscard]] bool hasTaskFor(const Email& email) const;

private:
    [[nodiscard]] bool isDisplayable(const Email& email) const;

    MailSelectorInputs m_inputs;
    QSet<QUuid> m_activeAccountIds;
    QSet<QString> m_categoryNames;
};

} // namespace qm
