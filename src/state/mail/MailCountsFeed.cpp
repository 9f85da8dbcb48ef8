/*
 * Connects the signals of the mail, tasks, accounts and preferences to the matching calls of
 * MailCounts, so that the counts follow each change. `counts` is the context object of each
 * connection, which ends them when it is destroyed. Accounts and categories are also read at once,
 * whereas mail and tasks enter only with their signals.
 */
#include "state/mail/MailCountsFeed.h"

#include "state/accounts/AccountsState.h"
#include "state/mail/MailCounts.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"

#include <QPointer>

namespace qm {

namespace {

void feedMail(MailCounts& counts, MailState& mail)
{
    QObject::connect(&mail, &MailState::emailsReset, &counts, [&] { counts.resetEmails(mail.emails()); });
    // The work is split in three: the outer function takes a guarded pointer, the middle one
    // tallies the list without touching `counts`, and the inner one hands the result over if
    // `counts` still exists.
    mail.addReloadCompanion(&counts, [&counts]() -> ReloadWork {
        return [target = QPointer<MailCounts>(&counts)](const EmailList& emails) -> ReloadFinish {
            // The list travels with its tallies so that resetEmails can recognise it. The offer
            // helps only if made before emailsReset arrives; otherwise the reset counts the list
            // itself.
            return [target, emails, tallies = MailCounts::EmailTallies::of(emails)]() mutable {
                if (target)
                    target->offerTallies(std::move(emails), std::move(tallies));
            };
        };
    });
    const auto upsert = [&counts, &mail](const QString& id, const QUuid& accountId) {
        // The signal names the message but does not carry it, so its present state is looked up; a
        // message no longer in the list is skipped.
        const qsizetype at = mail.indexOf(id, accountId);
        if (at >= 0)
            counts.upsertEmail(mail.emails().at(at));
    };
    QObject::connect(&mail, &MailState::emailInserted, &counts, upsert);
    QObject::connect(&mail, &MailState::emailUpdated, &counts, upsert);
    QObject::connect(&mail, &MailState::emailRemoved, &counts, [&counts](const QString& id, const QUuid& accountId) {
        counts.removeEmail({id, accountId});
    });
    QObject::connect(&mail, &MailState::emailsRemoved, &counts, &MailCounts::removeEmails);
}

void feedTasks(MailCounts& counts, const TaskState& tasks)
{
    QObject::connect(&tasks, &TaskState::tasksReset, &counts, [&] { counts.resetTasks(tasks.tasks()); });
    const auto upsert = [&counts, &tasks](int index, const QUuid&, const EmailKey&) {
        // The index is used unchecked, so this must run before the task list changes again.
        counts.upsertTask(tasks.tasks().at(index));
    };
    QObject::connect(&tasks, &TaskState::taskInserted, &counts, upsert);
    QObject::connect(&tasks, &TaskState::taskUpdated, &counts, upsert);
    QObject::connect(&tasks, &TaskState::taskRemoved, &counts,
                     [&counts](int, const QUuid& id, const EmailKey&) { counts.removeTask(id); });
}

} // namespace

void feedMailCounts(MailCounts& counts, MailState& mail, const TaskState& tasks, const AccountsState& accounts,
                    const Preferences& preferences)
{
    feedMail(counts, mail);
    feedTasks(counts, tasks);
    QObject::connect(&accounts, &AccountsState::accountsChanged, &counts,
                     [&] { counts.setAccounts(accounts.accounts()); });
    QObject::connect(&preferences, &Preferences::categoriesChanged, &counts,
                     [&] { counts.setCategories(preferences.categories()); });
    // The connections above bring only later changes; these two calls supply the values already
    // there.
    counts.setAccounts(accounts.accounts());
    counts.setCategories(preferences.categories());
}

} // namespace qm
