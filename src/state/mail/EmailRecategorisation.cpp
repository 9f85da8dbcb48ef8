/*
 * Carries out a category change made by hand, in a fixed order: loaded message, learned example,
 * task, cache and stored row, settings, provider. recategorizeEmail runs all but the last step
 * synchronously, leaves the task to followTasks and ends in startWriteBack, which launches the
 * writeBack coroutine without waiting for it. The revision obtained while storing the row ties the
 * local write to the provider write. The store, task and provider calls each catch std::exception
 * themselves, so a failure in one does not stop the steps after it.
 */
#include "state/mail/EmailRecategorisation.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailTask.h"
#include "services/store/DatabaseService.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"

#include <QPointer>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr qint64 maxActionExamples = 10;
// Longest piece of a subject that followTasks puts in its log lines; left() returns shorter
// subjects whole.
constexpr qsizetype correctedSubjectLength = 50;

bool isTasks(const QString& category)
{
    // Folding the case makes "Tasks" and "TASKS" match alike; nothing is trimmed, so a name with a
    // leading space does not match.
    return category.toLower() == u"tasks";
}

} // namespace

EmailRecategorisation::EmailRecategorisation(Parts parts, Services services, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
    , m_services(std::move(services))
{
}

void EmailRecategorisation::recategorizeEmail(const Email& email, const QString& category)
{
    MailState& mail = m_parts.mail;
    const qsizetype index = mail.indexOf(email.id, email.providerAccountId);
    if (index < 0)
        return;
    // The list's own message is copied and edited rather than the caller's `email`, so fields that
    // changed in the list since the caller got its copy are kept.
    Email changed = mail.emails().at(index);
    // Read before the overwrite below, because followTasks must know whether the message was in
    // Tasks before. No category counts as not in Tasks.
    const std::optional<QString> oldCategory = changed.category;
    changed.category = category;
    mail.updateEmail(changed);

    CategoryLearning learning = m_parts.preferences.categoryLearning();
    learning.addExample(category, email, true, CategoryLearning::learnedCap, m_services.clock.now());
    m_parts.preferences.setCategoryLearning(learning);
    // A change from "tasks" to "Tasks" passes true twice and leaves the task alone.
    followTasks(email, isTasks(category), oldCategory && isTasks(*oldCategory));

    mail.cacheCategorizedEmail(changed);
    const std::optional<EmailAccount> account = m_parts.accounts.account(email.providerAccountId);
    std::optional<qint64> revision;
    try {
        // The callback refers to the local `changed`, so it is valid only during this function. If
        // this throws, `revision` stays empty and the write-back is still started without one.
        revision = m_services.writeBack.keep(changed, account.has_value(),
                                             [this, &changed] { m_services.database.updateCategory(changed); });
    } catch (const std::exception& failure) {
        AppLogger::email().error(u"Failed to store category change: %1"_s, errorDescription(failure));
    }
    // Saved after followTasks, so that one save covers both the category example and the action
    // example it may have added.
    m_parts.preferences.saveSettings();
    AppLogger::ui().info(u"User recategorized '%1' from '%2' to '%3' [MANUAL CORRECTION]"_s, email.subject,
                         oldCategory.value_or(u"none"_s), category);
    startWriteBack(changed, account, revision);
}

// Acts only when the message crosses the border of Tasks: moving in creates a task, moving out
// deletes the one found, and staying on either side does nothing.
void EmailRecategorisation::followTasks(const Email& email, bool intoTasks, bool wasInTasks)
{
    const QString subject = email.subject.left(correctedSubjectLength);
    if (intoTasks && !wasInTasks) {
        try {
            m_services.taskService.createTaskManually(email, m_parts.tasks, m_parts.preferences);
            AppLogger::ui().info(u"Created task for email recategorized to Tasks: %1"_s, subject);
        } catch (const std::exception& failure) {
            AppLogger::ui().error(u"Failed to create task for recategorized email: %1"_s, errorDescription(failure));
        }
        return;
    }
    if (intoTasks || !wasInTasks)
        return;
    const QList<EmailTask>& tasks = m_parts.tasks.tasks();
    // Both id and account are compared, since two accounts may hold the same message id.
    const auto task = std::find_if(tasks.cbegin(), tasks.cend(), [&email](const EmailTask& t) {
        return t.emailId == email.id && t.providerAccountId == email.providerAccountId;
    });
    if (task == tasks.cend())
        return;
    // Copied out because deleteTask works on the very list `task` points into, and the iterator
    // must not be used once that list changes.
    const QUuid taskId = task->id;
    ActionLearning learning = m_parts.preferences.actionLearning();
    // Recorded before the deletion, so the example stays even when deleteTask throws.
    learning.addExample(email, false, maxActionExamples, m_services.clock.now());
    m_parts.preferences.setActionLearning(learning);
    try {
        m_services.taskService.deleteTask(taskId, false, m_parts.tasks, m_parts.preferences, m_parts.mail.emails());
        AppLogger::ui().info(u"Deleted task for email recategorized from Tasks: %1"_s, subject);
    } catch (const std::exception& failure) {
        AppLogger::ui().error(u"Failed to delete task for recategorized email: %1"_s, errorDescription(failure));
    }
}

void EmailRecategorisation::startWriteBack(const Email& email, const std::optional<EmailAccount>& account,
                                           std::optional<qint64> revision)
{
    // Without an account no coroutine starts, so writeBackFinished is not emitted for this change.
    if (!account) {
        AppLogger::email().error(u"No account found for email with providerAccountId: %1"_s,
                                 email.providerAccountId.toString(QUuid::WithoutBraces).toUpper());
        return;
    }
    (void)writeBack(email, *account, revision);
}

// The arguments are taken by value because startWriteBack returns while the coroutine may be
// suspended; references to the locals of recategorizeEmail would dangle by then.
QCoro::Task<void> EmailRecategorisation::writeBack(Email email, EmailAccount account, std::optional<qint64> revision)
{
    const QPointer<EmailRecategorisation> self(this);
    // Fetched from the members before the suspension. After it this object may be gone, so only
    // `self` is consulted.
    const AccountUpdate onUpdate = m_services.refreshTokens.keepRenewedAccount(m_parts.accounts);
    try {
        co_await m_services.writeBack.applyRecorded(std::move(email), std::move(account), onUpdate, revision);
    } catch (const std::exception& failure) {
        AppLogger::email().error(u"Failed to apply category change to provider: %1"_s, errorDescription(failure));
    }
    if (self)
        Q_EMIT self->writeBackFinished();
}

} // namespace qm
