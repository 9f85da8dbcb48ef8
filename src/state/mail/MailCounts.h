#pragma once

#include "models/Email.h"
#include "models/EmailCategory.h"
#include "models/EmailKey.h"
#include "models/EmailList.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace qm {

struct EmailAccount;
struct EmailTask;
struct MailSelectorInputs;

// The counts and tab badges the screens show, kept current change by change
// instead of being recounted by every reader: the number of displayable
// messages, their count per category (with the "Other" bucket), the unread
// newsletters (Newsletters badge) and the tasks in the inbox stage (Tasks
// badge). The values equal what MailSelectors gives over the same inputs for
// `displayableEmails()`.
//
// A reset costs one pass over its list. A single message or task change, and
// a change of the accounts or categories, costs no pass over the mail: the
// messages are tallied per account and category name, and the published
// values are derived from those few tallies. Messages are kept by (id,
// account), so two accounts holding the same message id never disturb each
// other; a list holding one key twice counts it once. Each change emits the
// signal of every value it changed, once, and no other.
class MailCounts : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int displayableCount READ displayableCount NOTIFY displayableCountChanged)
    Q_PROPERTY(int otherBucketCount READ otherBucketCount NOTIFY otherBucketCountChanged)
    Q_PROPERTY(CategoryCounts categoryCounts READ categoryCounts NOTIFY categoryCountsChanged)
    Q_PROPERTY(int unreadNewsletterCount READ unreadNewsletterCount NOTIFY unreadNewsletterCountChanged)
    Q_PROPERTY(int taskInboxCount READ taskInboxCount NOTIFY taskInboxCountChanged)

public:
    using CategoryCounts = QHash<QUuid, int>;

    explicit MailCounts(QObject* parent = nullptr);

    // Everything at once: accounts, categories, emails and tasks of `inputs`.
    void reset(const MailSelectorInputs& inputs);

    void setAccounts(const QList<EmailAccount>& accounts);
    void setCategories(const QList<EmailCategory>& categories);

    // What a list of messages adds to the counts, whatever the accounts and
    // categories: worked out on any thread.
    class EmailTallies
    {
    public:
        [[nodiscard]] static EmailTallies of(const EmailList& emails);
        [[nodiscard]] bool isEmpty() const { return m_entries.isEmpty() && m_tallies.isEmpty(); }

    private:
        friend class MailCounts;

        // What one message adds to its account's tally.
        struct Entry
        {
            QUuid account;
            QString group;
            bool unreadNewsletter = false;
        };

        // The messages of one account that are shown in the inbox.
        struct Tally
        {
            QHash<QString, int> byGroup;
            int messages = 0;
            int unreadNewsletters = 0;
        };

        void add(const Email& email);
        void drop(const EmailKey& key);
        void tally(const Entry& entry, int sign);

        QHash<EmailKey, Entry> m_entries;
        QHash<QUuid, Tally> m_tallies;
    };

    void resetEmails(const EmailList& emails);
    // Takes the tallies of `emails`, worked out ahead, for the next
    // `resetEmails` of that very list (the same shared list, unchanged);
    // any other list is counted afresh.
    void offerTallies(EmailList emails, EmailTallies tallies);
    // Adds the message, or replaces the one with the same (id, account).
    void upsertEmail(const Email& email);
    void removeEmail(const EmailKey& key);
    // Takes these messages out together: no pass over the rest of the mail.
    void removeEmails(const QList<EmailKey>& keys);

    void resetTasks(const QList<EmailTask>& tasks);
    // Adds the task, or replaces the one with the same task id.
    void upsertTask(const EmailTask& task);
    void removeTask(const QUuid& taskId);

    // Messages of listed accounts whose inbox state is absent or true.
    [[nodiscard]] int displayableCount() const { return m_displayableCount; }
    // Displayable messages with no, an empty, the "Other" or an unknown category.
    [[nodiscard]] int otherBucketCount() const { return m_otherBucketCount; }
    // Per category id over the displayable messages, zeros included.
    [[nodiscard]] CategoryCounts categoryCounts() const { return m_categoryCounts; }
    [[nodiscard]] int unreadNewsletterCount() const { return m_unreadNewsletterCount; }
    [[nodiscard]] int taskInboxCount() const { return m_taskInboxCount; }

Q_SIGNALS:
    void displayableCountChanged();
    void otherBucketCountChanged();
    void categoryCountsChanged();
    void unreadNewsletterCountChanged();
    void taskInboxCountChanged();

private:
    void clearTasks();
    void addTask(const EmailTask& task);
    void dropTask(const QUuid& taskId);

    void takeAccounts(const QList<EmailAccount>& accounts);
    void takeCategories(const QList<EmailCategory>& categories);
    // Derives the published values from the tallies and signals what changed.
    void publish();

    EmailTallies m_emails;
    std::optional<std::pair<EmailList, EmailTallies>> m_offered;
    QSet<QUuid> m_activeAccountIds;
    QList<EmailCategory> m_categories;
    QSet<QString> m_categoryNames;
    QHash<QUuid, bool> m_taskInInbox;
    int m_tasksInInbox = 0;

    int m_displayableCount = 0;
    int m_otherBucketCount = 0;
    CategoryCounts m_categoryCounts;
    int m_unreadNewsletterCount = 0;
    int m_taskInboxCount = 0;
};

} // namespace qm
