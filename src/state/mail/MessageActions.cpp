/*
 * Runs message actions against the shared mail, account, task and preference state, and hands the
 * outcome back to the caller. An archive hides the message, awaits the provider, then either shows
 * it again with a Failure or lets finishArchive clean up local state. Errors from the awaited
 * single-message calls pass through failureOf, and reportFailure turns the result into text or a
 * sign-in prompt. Label edits run synchronously and read the old message before saving the new
 * labels.
 */
#include "state/mail/MessageActions.h"

#include "core/AppLogger.h"
#include "core/EnumTable.h"
#include "core/Error.h"
#include "core/Graphemes.h"
#include "models/CategoryLearning.h"
#include "models/CustomLabel.h"
#include "models/EmailKey.h"
#include "models/SecondaryLabel.h"
#include "models/TaskStage.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchService.h"
#include "services/store/DatabaseService.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/bulk/BulkOperationService.h"
#include "state/mail/EmailRecategorisation.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageLabels.h"
#include "state/mail/ReadStatusChange.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"

#include <QSet>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The labels' display names, then the names of the user's labels among the
// ids in the order the user keeps them, joined for the log.
QString labelNames(const QList<SecondaryLabel>& labels, const QList<QUuid>& ids, const QList<CustomLabel>& customLabels)
{
    QStringList names;
    for (const SecondaryLabel label : labels)
        names.append(enumDisplayName(label));
    // Walks the user's list rather than the ids, so ids B, A against a kept order of A, B give "A,
    // B", and an id that matches no label adds nothing.
    for (const CustomLabel& label : customLabels) {
        if (ids.contains(label.id))
            names.append(label.name);
    }
    return names.join(u", "_s);
}

} // namespace

MessageActions::MessageActions(Parts parts, Services services)
    : m_parts(parts)
    , m_services(services)
{
}

std::optional<EmailTask> MessageActions::activeTaskOf(const Email& email) const
{
    // The id alone is not enough, as another account may hold the same one. The first match
    // settles the answer, and a done task ends the search with nothing.
    for (const EmailTask& task : m_parts.tasks.tasks()) {
        if (task.emailId != email.id || task.providerAccountId != email.providerAccountId)
            continue;
        if (task.stage == TaskStage::done)
            return std::nullopt;
        return task;
    }
    return std::nullopt;
}

// Edits a copy of the excluded set and writes it back whole. Since it is a set, a key hidden twice
// is shown again by one removal.
void MessageActions::setHidden(const EmailKey& key, bool hidden) const
{
    QSet<EmailKey> keys = m_parts.mail.temporarilyExcludedEmailIds();
    if (hidden)
        keys.insert(key);
    else
        keys.remove(key);
    m_parts.mail.setTemporarilyExcludedEmailIds(keys);
}

MessageActions::Failure MessageActions::failureOf(const std::exception_ptr& failure, const Email& email) const
{
    Failure result;
    result.description = errorDescription(failure);
    result.account = m_parts.accounts.account(email.providerAccountId);
    // The network test comes first, so an error that passes both tests raises no sign-in prompt.
    // One that passes neither keeps the default kind, other.
    if (AuthenticationError::isNetworkUnavailable(failure))
        result.kind = Failure::Kind::network;
    else if (AuthenticationError::isAuthError(failure))
        result.kind = Failure::Kind::signIn;
    return result;
}

// Returns true only when a prompt was requested. A signIn failure whose account is gone returns
// false, and reportFailure then falls back to the caller's text.
bool MessageActions::promptForSignIn(const Failure& failure) const
{
    if (failure.kind != Failure::Kind::signIn || !failure.account)
        return false;
    m_parts.processing.setPendingReauthAccount(failure.account);
    return true;
}

std::optional<QString> MessageActions::reportFailure(const Failure& failure, const QString& otherText) const
{
    if (failure.kind == Failure::Kind::network)
        return networkErrorText.toString();
    if (promptForSignIn(failure))
        return std::nullopt;
    return otherText;
}

// Takes its parameters by value because the coroutine still needs them after the await, when the
// caller's objects may be gone. An empty result means success. Both failure exits take the key out
// of the excluded set again before returning.
QCoro::Task<std::optional<MessageActions::Failure>> MessageActions::archive(Email email, bool keepTask, QString what)
{
    setHidden(email.key(), true);
    const std::optional<EmailAccount> account = m_parts.accounts.account(email.providerAccountId);
    if (!account) {
        setHidden(email.key(), false);
        AppLogger::email().error(u"No account found for email %1"_s, email.id);
        co_return Failure{Failure::Kind::noAccount, {}, std::nullopt};
    }
    std::optional<EmailAccount> refreshed;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<EmailAccount>> archiving =
            m_services.fetch.performBulkAction(BulkEmailAction::archive, email, *account);
        refreshed = co_await archiving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        setHidden(email.key(), false);
        const Failure result = failureOf(failure, email);
        AppLogger::email().error(u"Failed to archive %1 '%2': %3"_s, pub(what), pub(email.subject),
                                 pub(result.description));
        co_return result;
    }
    finishArchive(email, keepTask, what, refreshed);
    co_return std::nullopt;
}

// The provider call has already succeeded here, so a std::exception from the task or database
// cleanup is logged and the later steps still run, rather than the archive being reported as
// failed.
void MessageActions::finishArchive(const Email& email, bool keepTask, const QString& what,
                                   const std::optional<EmailAccount>& refreshed) const
{
    const EmailKey key = email.key();
    // Repeats until removeEmail reports nothing removed: two loaded copies of one key take two
    // removing passes and a third that ends the loop.
    while (m_parts.mail.removeEmail(key.id, key.providerAccountId)) {
    }
    m_parts.mail.removeEmailsFromCaches(QSet<EmailKey>{key});
    AppLogger::ui().info(u"Archived %1: %2"_s, pub(what), pub(email.subject));
    if (keepTask) {
        // Works from the email passed in, since the loaded copy is already gone.
        m_services.taskService.snapshotEmailContext(email, m_parts.tasks);
        AppLogger::ui().info(u"Archived %1 but kept task: %2"_s, pub(what), pub(email.subject));
    } else {
        try {
            m_services.taskService.deleteTaskForEmail(key, m_parts.tasks);
        } catch (const std::exception& error) {
            AppLogger::ui().error(u"Failed to clean up task for archived %1: %2"_s, pub(what), errorDescription(error));
        }
    }
    try {
        m_services.database.deleteEmail(email.id, email.providerAccountId);
        AppLogger::ui().debug(u"Deleted archived email from database: %1"_s, email.id);
    } catch (const std::exception& error) {
        AppLogger::ui().debug(u"Could not delete email from database (may not exist): %1"_s, errorDescription(error));
    }
    // The token is saved only when updateAccount reports success, so none is stored for an account
    // the state did not update.
    if (refreshed && m_parts.accounts.updateAccount(*refreshed))
        m_services.refreshTokens.saveRefreshToken(*refreshed);
}

QCoro::Task<std::optional<MessageActions::Failure>> MessageActions::toggleRead(Email email)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<void> toggling = m_services.readStatus.toggleReadStatus(email);
        co_await toggling;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return std::nullopt;
    co_return failureOf(failure, email);
}

// Empty means success and a value is the error text. Only std::exception is caught; anything else
// reaches the caller.
std::optional<QString> MessageActions::createTask(const Email& email, const QString& what) const
{
    try {
        m_services.taskService.createTaskManually(email, m_parts.tasks, m_parts.preferences);
        AppLogger::ui().info(u"Created task from %1: %2"_s, pub(what), Graphemes::prefix(email.subject, 50));
        return std::nullopt;
    } catch (const std::exception& error) {
        const QString description = errorDescription(error);
        AppLogger::ui().error(u"Failed to create task: %1"_s, description);
        return description;
    }
}

void MessageActions::moveToCategory(const Email& email, const QString& category) const
{
    m_services.recategorisation.recategorizeEmail(email, category);
}

// Keeps order and duplicates as given. For the ids "abc" and one valid UUID, QUuid::fromString
// makes the first a null id, which is skipped, so one id remains.
MessageActions::LabelChoice MessageActions::labelChoiceOf(const QStringList& labels, const QStringList& customLabelIds)
{
    LabelChoice choice;
    for (const QString& text : labels) {
        if (const std::optional<SecondaryLabel> label = enumFromString<SecondaryLabel>(text))
            choice.labels.append(*label);
    }
    for (const QString& text : customLabelIds) {
        if (const QUuid id = QUuid::fromString(text); !id.isNull())
            choice.customLabelIds.append(id);
    }
    return choice;
}

// If none of the entries can be read, the empty lists go on to the other overload and clear the
// message's labels.
void MessageActions::updateLabels(const EmailKey& key, const QStringList& labels, const QStringList& customLabelIds,
                                  const QString& what) const
{
    const LabelChoice choice = labelChoiceOf(labels, customLabelIds);
    updateLabels(key, choice.labels, choice.customLabelIds, what);
}

void MessageActions::updateLabels(const EmailKey& key, const QList<SecondaryLabel>& labels,
                                  const QList<QUuid>& customLabelIds, const QString& what) const
{
    const qsizetype index = m_parts.mail.indexOf(key.id, key.providerAccountId);
    if (index < 0)
        return;
    // Copied before save, which overwrites the loaded message's labels; otherwise the log would
    // show the new labels on both sides.
    const Email before = m_parts.mail.emails().at(index);
    // The loaded message, its cached copy and its stored row, so that a
    // reload keeps the correction.
    const std::optional<Email> updated = m_services.labels.save(key, labels, customLabelIds);
    if (!updated)
        return;
    // Examples are filed under the category, so a message without one teaches nothing. The change
    // is made on a local object and must be set back before saveSettings below.
    if (before.category) {
        CategoryLearning learning = m_parts.preferences.categoryLearning();
        learning.addExample(*before.category, *updated, true, labelEditExamples);
        m_parts.preferences.setCategoryLearning(learning);
    }
    m_parts.accounts.saveSettings();
    m_parts.preferences.saveSettings();
    const QList<CustomLabel>& customLabels = m_parts.preferences.customLabels();
    // The name brings its own space: "email" logs as for email 'Subject', an empty name as for
    // 'Subject'.
    const QString message = what.isEmpty() ? QString() : what + u' ';
    AppLogger::ui().info(u"User updated labels for %1'%2' from [%3] to [%4] [MANUAL CORRECTION]"_s, pub(message),
                         before.subject, labelNames(before.secondaryLabels, before.customLabelIds, customLabels),
                         labelNames(labels, customLabelIds, customLabels));
}

QCoro::Task<MessageActions::Run> MessageActions::runBulk(BulkEmailAction action, QList<Email> emails, bool keepTasks,
                                                         CancelToken cancel)
{
    BulkResultHandler& results = m_services.bulkResults;
    results.hideForRun(action, emails);
    Run run;
    // Each answered batch takes effect at once, not once the run has given
    // up on its last failure minutes later.
    BulkBatchApplied onApplied = [&results, applied = &run.outcome, action, keepTasks](const QList<Email>& done) {
        results.applyBatch(action, keepTasks, done, *applied);
    };
    QCoro::Task<BulkActionResult> running =
        m_services.bulk.startOperation(action, emails, m_parts.accounts.accounts(), cancel, std::move(onApplied));
    run.result = co_await running;
    // The outcome gathered batch by batch is moved in and replaced by the returned one, so handle
    // receives what applyBatch already recorded.
    run.outcome = results.handle(action, emails, keepTasks, run.result, std::move(run.outcome));
    co_return run;
}

} // namespace qm
