/*
 * Times how long a set of mail counts takes to follow a change, against counting everything again.
 * Each benchmark builds the same sample mailbox, and those that use the kept counts load it with a
 * reset before the loop starts. An iteration then applies a change and reads the counts, so work
 * put off until a read is timed too. The last benchmark keeps nothing between iterations and
 * derives the same figures from the lists.
 */
#include "state/mail/MailCounts.h"
#include "state/mail/MailSelectors.h"

#include <benchmark/benchmark.h>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

constexpr int messageCount = 20000;
constexpr int taskCount = 500;

const QStringList defaultNames{u"Work"_s,        u"Personal"_s,    u"Financial"_s,     u"Education"_s,
                               u"Development"_s, u"Newsletters"_s, u"Notifications"_s, u"Spam"_s,
                               u"Urgent"_s,      u"Tasks"_s,       u"Other"_s};

// Three accounts, the eleven default categories, and 20,000 messages spread
// over them, with some uncategorised, deleted-category and archived mail.
MailSelectorInputs sampleState()
{
    MailSelectorInputs state;
    for (int i = 0; i < 3; ++i) {
        EmailAccount account;
        account.id = QUuid::createUuid();
        account.email = u"user%1@example.com"_s.arg(i);
        state.accounts.append(account);
    }
    for (const QString& name : defaultNames)
        state.categories.append({QUuid::createUuid(), name, std::nullopt, u"#808080"_s});

    state.emails.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        Email email;
        email.id = u"AAMkAGI2TG93AAA-%1"_s.arg(i);
        // Accounts rotate with the same remainder of 3 that decides read state below, so every
        // unread message belongs to the first account.
        email.providerAccountId = state.accounts[i % 3].id;
        email.subject = u"Subject %1"_s.arg(i);
        email.from = {u"Sender %1"_s.arg(i % 97), u"sender%1@example.com"_s.arg(i % 97)};
        email.snippet = u"The first words of message %1"_s.arg(i);
        // Each message is a minute older than the one before, so the list runs newest first.
        email.receivedDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 - i * 60);
        // The first match wins: message 377, divisible by both 13 and 29, has no category.
        // "Receipts" is not among the default names, so it stands for a deleted category. Message
        // 14 reaches the last branch and gets index 3, "Education".
        if (i % 13 == 0)
            email.category = std::nullopt;
        else if (i % 29 == 0)
            email.category = u"Receipts"_s;
        else
            email.category = defaultNames[i % defaultNames.size()];
        email.isRead = i % 3 != 0;
        // Three cases are wanted: false, true and left as a new Email has it. Message 34 is even
        // but counts as archived because 17 is tested first; message 1 matches neither test and
        // stays untouched.
        if (i % 17 == 0)
            email.inInbox = false;
        else if (i % 2 == 0)
            email.inInbox = true;
        state.emails.append(email);
    }
    for (int i = 0; i < taskCount; ++i) {
        // Every seventh message gets a task. The last index is 499 * 7 = 3493, so messageCount
        // must stay above that if either constant changes.
        const Email& email = state.emails[i * 7];
        EmailTask task;
        task.id = QUuid::createUuid();
        task.emailId = email.id;
        task.providerAccountId = email.providerAccountId;
        // Cycles through the stage values 0 to 4, giving 100 tasks to each.
        task.stage = TaskStage(i % 5);
        state.tasks.append(task);
    }
    return state;
}

// Every count and badge the screens show, read once.
void readEverything(const MailCounts& counts)
{
    // These five reads match those in BM_RecountedFromSelectors; keep both in step or the
    // comparison no longer holds.
    benchmark::DoNotOptimize(counts.displayableCount());
    benchmark::DoNotOptimize(counts.otherBucketCount());
    benchmark::DoNotOptimize(counts.categoryCounts());
    benchmark::DoNotOptimize(counts.unreadNewsletterCount());
    benchmark::DoNotOptimize(counts.taskInboxCount());
}

// One message changes (read, recategorised, archived, back) and every count
// and badge is read afresh.
void BM_OneMessageChanged(benchmark::State& state)
{
    const MailSelectorInputs inputs = sampleState();
    MailCounts counts;
    counts.reset(inputs);
    Email email = inputs.emails[12345];
    // The message starts as "Education" (12345 % 11 is 3), so this puts it on one side of the
    // switch made in case 1.
    email.category = u"Newsletters"_s;
    int step = 0;
    for (auto _ : state) {
        // Each iteration alters one field and keeps the earlier changes. Read state and category
        // flip once every four steps, so the full pattern repeats after eight. The id never
        // changes, so the upsert concerns the same message throughout.
        switch (step++ % 4) {
        case 0:
            email.isRead = !email.isRead;
            break;
        case 1:
            email.category = email.category == u"Newsletters"_s ? u"Work"_s : u"Newsletters"_s;
            break;
        case 2:
            email.inInbox = false;
            break;
        case 3:
            email.inInbox = std::nullopt;
            break;
        }
        counts.upsertEmail(email);
        readEverything(counts);
    }
}
BENCHMARK(BM_OneMessageChanged)->Unit(benchmark::kMicrosecond);

// One message arrives and leaves again.
void BM_OneMessageInsertedAndRemoved(benchmark::State& state)
{
    const MailSelectorInputs inputs = sampleState();
    MailCounts counts;
    counts.reset(inputs);
    Email email = inputs.emails[0];
    // The sample ids all share a longer prefix, so this one matches none of them and the upsert
    // adds a message instead of replacing one.
    email.id = u"fresh"_s;
    for (auto _ : state) {
        counts.upsertEmail(email);
        readEverything(counts);
        // Removing it again returns the mailbox to its starting size, so iterations don't grow it.
        // The reported time covers both changes and two full reads.
        counts.removeEmail(email.key());
        readEverything(counts);
    }
}
BENCHMARK(BM_OneMessageInsertedAndRemoved)->Unit(benchmark::kMicrosecond);

// A task moves between the inbox and another stage.
void BM_OneTaskChanged(benchmark::State& state)
{
    const MailSelectorInputs inputs = sampleState();
    MailCounts counts;
    counts.reset(inputs);
    EmailTask task = inputs.tasks[1];
    for (auto _ : state) {
        // Whatever stage the task starts in, it alternates between these two from the first
        // iteration, so every upsert is a real change.
        task.stage = task.stage == TaskStage::inbox ? TaskStage::next : TaskStage::inbox;
        counts.upsertTask(task);
        readEverything(counts);
    }
}
BENCHMARK(BM_OneTaskChanged)->Unit(benchmark::kMicrosecond);

// An account is removed and added back: no pass over the mail.
void BM_AccountsChanged(benchmark::State& state)
{
    const MailSelectorInputs inputs = sampleState();
    // Leaves out the first account, and with it all the unread messages.
    const QList<EmailAccount> fewer = inputs.accounts.mid(1);
    MailCounts counts;
    counts.reset(inputs);
    bool all = true;
    for (auto _ : state) {
        // Flipped before use, so the first iteration sets the shorter list; the reset already
        // applied the full one, and setting it again would change nothing.
        all = !all;
        counts.setAccounts(all ? inputs.accounts : fewer);
        readEverything(counts);
    }
}
BENCHMARK(BM_AccountsChanged)->Unit(benchmark::kMicrosecond);

// A whole reload of the mail: one pass.
void BM_MailReloaded(benchmark::State& state)
{
    const MailSelectorInputs inputs = sampleState();
    MailCounts counts;
    counts.reset(inputs);
    for (auto _ : state) {
        // The same list is handed over each time, so the cost is the recount and not a difference
        // in content.
        counts.resetEmails(inputs.emails);
        readEverything(counts);
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}
BENCHMARK(BM_MailReloaded)->Unit(benchmark::kMillisecond);

// For comparison: every count and badge evaluated afresh from the lists, as
// a reader without the kept counts would after each change.
void BM_RecountedFromSelectors(benchmark::State& state)
{
    const MailSelectorInputs inputs = sampleState();
    for (auto _ : state) {
        // Built inside the loop so that nothing it works out carries over to the next iteration.
        const MailSelectors selectors(inputs);
        // Filtered once and passed on to the two calls that need it, so the comparison isn't
        // inflated by repeating the filter.
        const EmailList displayable = selectors.displayableEmails();
        benchmark::DoNotOptimize(displayable.size());
        benchmark::DoNotOptimize(selectors.emailsInOtherBucket(displayable).size());
        benchmark::DoNotOptimize(selectors.categoryCounts(displayable));
        benchmark::DoNotOptimize(selectors.unreadNewsletterCount());
        benchmark::DoNotOptimize(selectors.taskInboxCount());
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}
BENCHMARK(BM_RecountedFromSelectors)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
