#include "ui/newsletters/NewsletterFeedActions.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/EnumTable.h"
#include "core/Error.h"
#include "core/Graphemes.h"
#include "models/CategoryLearning.h"
#include "models/CustomLabel.h"
#include "models/EmailKey.h"
#include "models/SecondaryLabel.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/BulkActionResult.h"
#include "services/mail/EmailFetchService.h"
#include "services/store/DatabaseService.h"
#include "services/tasks/TaskArchiveHelpers.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/sync/BackgroundReassessment.h"
#include "state/bulk/BulkOperationService.h"
#include "state/bulk/BulkResultHandler.h"
#include "state/mail/EmailRecategorisation.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageLabels.h"
#include "state/settings/Preferences.h"
#include "state/ProcessingState.h"
#include "state/mail/ReadStatusChange.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Learned examples kept per category after a label correction.
constexpr qint64 newsletterLabelExamples = 10;

QVariantMap newsletterAlertButton(const QString& text, const QString& role)
{
    return {{u"text"_s, text}, {u"role"_s, role}};
}

// The labels' display names, then the names of the user's labels among the
// ids in the order the user keeps them, joined for the log.
QString newsletterLabelNames(const QList<SecondaryLabel>& labels, const QList<QUuid>& ids,
                             const QList<CustomLabel>& customLabels)
{
    QStringList names;
    for (const SecondaryLabel label : labels)
        names.append(enumDisplayName(label));
    for (const CustomLabel& label : customLabels) {
        if (ids.contains(label.id))
            names.append(label.name);
    }
    return names.join(u", "_s);
}

// The text of a provider run that did not fully succeed.
QString newsletterRunFailureText(BulkEmailAction action, qsizetype succeeded, qsizetype failed)
{
    const QString s = QString::number(succeeded);
    const QString f = QString::number(failed);
    switch (action) {
    case BulkEmailAction::spam:
        if (succeeded == 0)
            return u"Failed to mark all newsletters as spam. Check logs for details."_s;
        return u"Marked "_s + s + u" as spam. "_s + f + u" failed."_s;
    case BulkEmailAction::delete_:
        if (succeeded == 0)
            return u"Failed to delete all newsletters. Check logs for details."_s;
        return u"Deleted "_s + s + u" newsletters. "_s + f + u" failed."_s;
    default:
        return u"Archived "_s + s + u" newsletters. "_s + f + u" failed."_s;
    }
}

} // namespace

NewsletterFeedActions::Dependencies NewsletterFeedActions::dependenciesOf(const AppContext& context)
{
    AppState& state = context.appState();
    return {state,
            *state.mail(),
            *state.accounts(),
            *state.processing(),
            *state.tasks(),
            *state.preferences(),
            context.taskService(),
            context.emailFetchService(),
            context.databaseService(),
            context.bulkOperationService(),
            context.bulkResultHandler(),
            context.readStatusChange(),
            context.recategorisation(),
            context.reassessment(),
            context.messageLabels(),
            context.refreshTokenPersistence()};
}

NewsletterFeedActions::NewsletterFeedActions(Dependencies dependencies, Selection selection, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_selection(std::move(selection))
{
}

NewsletterFeedActions::~NewsletterFeedActions()
{
    m_runsCancel.cancel();
}

std::optional<Email> NewsletterFeedActions::listedNewsletter(const QString& id, const QString& accountId) const
{
    const EmailKey key{id, QUuid::fromString(accountId)};
    // A row whose archive is under way is hidden, and stays out of reach.
    if (m_deps.mail.temporarilyExcludedEmailIds().contains(key))
        return std::nullopt;
    const qsizetype index = m_deps.mail.indexOf(key.id, key.providerAccountId);
    if (index < 0)
        return std::nullopt;
    return m_deps.mail.emails().at(index);
}

int NewsletterFeedActions::selectionCount() const
{
    return m_selection.count ? m_selection.count() : 0;
}

void NewsletterFeedActions::clearSelection()
{
    if (m_selection.clear)
        m_selection.clear();
    // A question still up counts the selection afresh.
    Q_EMIT alertChanged();
}

// ---- Alerts ----------------------------------------------------------------------

QString NewsletterFeedActions::alertTitle() const
{
    switch (m_alert) {
    case Alert::None:
        return {};
    case Alert::ArchiveConfirm:
        return u"Archive Newsletters"_s;
    case Alert::ArchiveTaskConfirm:
        return u"Archive Email with Active Task?"_s;
    case Alert::BulkArchiveTaskConfirm:
        return u"Archive "_s + QString::number(selectionCount()) + u" Newsletters with Tasks?"_s;
    case Alert::Error:
        return u"Error"_s;
    case Alert::ReassessConfirm:
        return u"Re-assess with AI"_s;
    case Alert::SpamConfirm:
        return u"Mark as Spam"_s;
    case Alert::DeleteConfirm:
        return u"Delete Newsletters"_s;
    }
    return {};
}

QString NewsletterFeedActions::alertMessage() const
{
    const QString count = QString::number(selectionCount());
    switch (m_alert) {
    case Alert::None:
        return {};
    case Alert::ArchiveConfirm:
        return u"Archive "_s + count + u" selected newsletter(s)? They will be moved to the Archive folder."_s;
    case Alert::ArchiveTaskConfirm:
        if (m_emailPendingArchive && m_taskForPendingArchive)
            return TaskArchiveHelpers::buildTaskConfirmationMessage(*m_taskForPendingArchive, *m_emailPendingArchive);
        return {};
    case Alert::BulkArchiveTaskConfirm:
        return TaskArchiveHelpers::buildBulkTaskConfirmationMessage(selectionCount(), m_bulkArchiveTaskCount,
                                                                    m_bulkArchiveTaskBreakdown);
    case Alert::Error:
        return m_errorAlert.value_or(u"An error occurred"_s);
    case Alert::ReassessConfirm:
        return u"Re-assess "_s + count
               + u" newsletter(s) with AI?\n\nThis runs in the background. You can continue working."_s;
    case Alert::SpamConfirm:
        return u"Mark "_s + count + u" newsletter(s) as spam? They will be moved to the Junk folder."_s;
    case Alert::DeleteConfirm:
        return u"Permanently delete "_s + count + u" newsletter(s)? This action cannot be undone."_s;
    }
    return {};
}

QVariantList NewsletterFeedActions::alertButtons() const
{
    const QVariantMap cancel = newsletterAlertButton(u"Cancel"_s, u"cancel"_s);
    const auto plain = [](const QString& text) { return newsletterAlertButton(text, u"default"_s); };
    const auto destructive = [](const QString& text) { return newsletterAlertButton(text, u"destructive"_s); };
    switch (m_alert) {
    case Alert::None:
        return {};
    case Alert::ArchiveConfirm:
        return {cancel, plain(u"Archive"_s)};
    case Alert::ArchiveTaskConfirm:
        return {cancel, plain(u"Archive Email Only"_s), destructive(u"Archive Email & Delete Task"_s)};
    case Alert::BulkArchiveTaskConfirm:
        return {cancel, plain(u"Archive Emails Only"_s), destructive(u"Archive Emails & Delete Tasks"_s)};
    case Alert::Error:
        return {newsletterAlertButton(u"OK"_s, u"cancel"_s)};
    case Alert::ReassessConfirm:
        return {cancel, plain(u"Re-assess"_s)};
    case Alert::SpamConfirm:
        return {cancel, destructive(u"Mark as Spam"_s)};
    case Alert::DeleteConfirm:
        return {cancel, destructive(u"Delete"_s)};
    }
    return {};
}

void NewsletterFeedActions::answerAlert(int index)
{
    const Alert answered = m_alert;
    showAlert(Alert::None);
    switch (answered) {
    case Alert::None:
    case Alert::Error:
        break;
    case Alert::ArchiveConfirm:
        if (index == 1)
            bulkArchive();
        break;
    case Alert::ArchiveTaskConfirm:
        answerArchiveTaskConfirm(index);
        break;
    case Alert::BulkArchiveTaskConfirm:
        answerBulkArchiveTaskConfirm(index);
        break;
    case Alert::ReassessConfirm:
        if (index == 1)
            bulkReassess();
        break;
    case Alert::SpamConfirm:
        if (index == 1)
            bulkMarkAsSpam();
        break;
    case Alert::DeleteConfirm:
        if (index == 1)
            bulkDelete();
        break;
    }
    if (m_errorWaiting && m_alert == Alert::None) {
        m_errorWaiting = false;
        showAlert(Alert::Error);
    }
}

void NewsletterFeedActions::answerArchiveTaskConfirm(int index)
{
    const std::optional<Email> pending = m_emailPendingArchive;
    m_emailPendingArchive.reset();
    m_taskForPendingArchive.reset();
    if (pending && index > 0)
        performArchiveSingleEmail(*pending, index == 1);
}

void NewsletterFeedActions::answerBulkArchiveTaskConfirm(int index)
{
    if (index == 2)
        m_keepTaskAfterArchive = false;
    if (index > 0)
        bulkArchive();
    resetBulkArchiveQuestion();
}

void NewsletterFeedActions::resetBulkArchiveQuestion()
{
    // The run took its own copy of the choice and of the count: the next
    // archive starts from "keep" whatever this one still has to do.
    m_keepTaskAfterArchive = true;
    m_bulkArchiveTaskCount = 0;
    m_bulkArchiveTaskBreakdown.clear();
}

void NewsletterFeedActions::showAlert(Alert alert)
{
    m_alert = alert;
    Q_EMIT alertChanged();
}

void NewsletterFeedActions::showError(const QString& text)
{
    m_errorAlert = text;
    // A question the user is answering stays; the error follows it.
    if (m_alert != Alert::None && m_alert != Alert::Error) {
        m_errorWaiting = true;
        return;
    }
    showAlert(Alert::Error);
}

void NewsletterFeedActions::setPerformingAction(bool performing)
{
    if (performing == m_isPerformingAction)
        return;
    m_isPerformingAction = performing;
    Q_EMIT busyChanged();
}

// ---- Toolbar -----------------------------------------------------------------------

void NewsletterFeedActions::requestBulkArchive()
{
    const QList<Email> selected = m_selection.selected();
    if (selected.isEmpty())
        return;
    const TaskArchiveHelpers::TaskBreakdown breakdown =
        TaskArchiveHelpers::getTaskBreakdown(selected, m_deps.tasks.tasks());
    if (breakdown.count < 1) {
        showAlert(Alert::ArchiveConfirm);
        return;
    }
    m_bulkArchiveTaskCount = breakdown.count;
    m_bulkArchiveTaskBreakdown = breakdown.breakdown;
    m_keepTaskAfterArchive = true;
    showAlert(Alert::BulkArchiveTaskConfirm);
}

void NewsletterFeedActions::requestReassess()
{
    showAlert(Alert::ReassessConfirm);
}

void NewsletterFeedActions::requestSpam()
{
    showAlert(Alert::SpamConfirm);
}

void NewsletterFeedActions::requestDelete()
{
    showAlert(Alert::DeleteConfirm);
}

void NewsletterFeedActions::bulkArchive()
{
    startRun(BulkEmailAction::archive);
}

void NewsletterFeedActions::bulkMarkAsSpam()
{
    startRun(BulkEmailAction::spam);
}

void NewsletterFeedActions::bulkDelete()
{
    startRun(BulkEmailAction::delete_);
}

void NewsletterFeedActions::bulkRecategorize(const QString& category)
{
    const QList<Email> selected = m_selection.selected();
    if (selected.isEmpty())
        return;
    setPerformingAction(true);
    for (const Email& email : selected) {
        // Looked up afresh: each move may change the loaded mail.
        if (m_deps.mail.indexOf(email.id, email.providerAccountId) >= 0)
            m_deps.recategorisation.recategorizeEmail(email, category);
    }
    setPerformingAction(false);
    clearSelection();
    AppLogger::ui().info(u"Recategorized %1 newsletters to %2"_s, selected.size(), category);
}

void NewsletterFeedActions::bulkReassess()
{
    QList<EmailKey> keys;
    for (const Email& email : m_selection.selected())
        keys.append(email.key());
    const int queued = m_deps.reassessment.startBackgroundReassessment(keys);
    if (queued > 0)
        AppLogger::ui().info(u"Started background AI reassessment for %1 newsletters"_s, queued);
    clearSelection();
}

void NewsletterFeedActions::bulkMarkAsRead()
{
    QList<Email> unread;
    for (const Email& email : m_selection.selected()) {
        if (!email.isRead)
            unread.append(email);
    }
    if (unread.isEmpty()) {
        clearSelection();
        return;
    }
    setPerformingAction(true);
    (void)runMarkAsRead(std::move(unread));
}

QCoro::Task<void> NewsletterFeedActions::runMarkAsRead(QList<Email> emails)
{
    const QPointer<NewsletterFeedActions> self(this);
    QCoro::Task<int> marking = m_deps.readStatus.bulkMarkAsRead(emails);
    const int failed = co_await marking;
    if (!self)
        co_return;
    setPerformingAction(false);
    if (failed < 1) {
        AppLogger::ui().info(u"Marked %1 newsletters as read"_s, emails.size());
    } else {
        showError(u"Marked "_s + QString::number(emails.size() - failed) + u" as read. "_s + QString::number(failed)
                  + u" failed."_s);
    }
    clearSelection();
    Q_EMIT actionFinished();
}

// ---- Provider runs -----------------------------------------------------------------

void NewsletterFeedActions::startRun(BulkEmailAction action)
{
    Run run{action, m_selection.selected(), m_keepTaskAfterArchive, m_bulkArchiveTaskCount};
    if (run.emails.isEmpty())
        return;
    setPerformingAction(true);
    (void)runProviderAction(std::move(run));
}

QCoro::Task<void> NewsletterFeedActions::runProviderAction(Run run)
{
    const QPointer<NewsletterFeedActions> self(this);
    // The state work is done even when the tab has gone meanwhile.
    BulkResultHandler& handler = m_deps.bulkResults;
    handler.hideForRun(run.action, run.emails);
    QCoro::Task<BulkActionResult> running =
        m_deps.bulk.startOperation(run.action, run.emails, m_deps.accounts.accounts(), m_runsCancel);
    const BulkActionResult result = co_await running;
    const BulkResultHandler::Outcome outcome = handler.handle(run.action, run.emails, run.keepTasks, result);
    if (!self)
        co_return;
    setPerformingAction(false);
    reportRun(run, result, outcome.promptedForSignIn, outcome.heldForResume);
    clearSelection();
    Q_EMIT actionFinished();
}

void NewsletterFeedActions::reportRun(const Run& run, const BulkActionResult& result, bool promptedForSignIn,
                                      bool heldForResume)
{
    const qsizetype succeeded = result.successfulEmailIds.size();
    const qsizetype failed = result.failedEmailIds.size();
    if (run.action == BulkEmailAction::archive && run.keepTasks && succeeded > 0)
        AppLogger::ui().info(u"Archived %1 newsletters but kept %2 associated tasks"_s, succeeded, run.activeTaskCount);
    if (failed == 0) {
        if (succeeded == 0)
            return;
        switch (run.action) {
        case BulkEmailAction::spam:
            AppLogger::ui().info(u"Marked %1 newsletters as spam"_s, succeeded);
            break;
        case BulkEmailAction::delete_:
            AppLogger::ui().info(u"Deleted %1 newsletters"_s, succeeded);
            break;
        default:
            AppLogger::ui().info(u"Archived %1 newsletters"_s, succeeded);
            break;
        }
        return;
    }
    const QString line = run.action == BulkEmailAction::archive ? u"Bulk archive: %1 succeeded, %2 failed"_s
                         : run.action == BulkEmailAction::spam  ? u"Bulk spam: %1 succeeded, %2 failed"_s
                                                                : u"Bulk delete: %1 succeeded, %2 failed"_s;
    AppLogger::ui().error(line, succeeded, failed);
    // The sign-in prompt, or the offer to resume, speaks for the failures.
    if (promptedForSignIn || heldForResume)
        return;
    showError(result.networkError ? networkErrorText.toString()
                                  : newsletterRunFailureText(run.action, succeeded, failed));
}

// ---- One newsletter ----------------------------------------------------------------

void NewsletterFeedActions::archiveSingleEmail(const QString& id, const QString& accountId)
{
    const std::optional<Email> email = listedNewsletter(id, accountId);
    if (!email)
        return;
    for (const EmailTask& task : m_deps.tasks.tasks()) {
        if (task.emailId != email->id || task.providerAccountId != email->providerAccountId)
            continue;
        if (task.stage == TaskStage::done)
            break;
        m_emailPendingArchive = email;
        m_taskForPendingArchive = task;
        m_keepTaskAfterArchive = true;
        showAlert(Alert::ArchiveTaskConfirm);
        return;
    }
    performArchiveSingleEmail(*email, false);
}

void NewsletterFeedActions::performArchiveSingleEmail(const Email& email, bool keepTask)
{
    setPerformingAction(true);
    (void)runArchiveSingleEmail(email, keepTask);
}

QCoro::Task<void> NewsletterFeedActions::runArchiveSingleEmail(Email email, bool keepTask)
{
    const QPointer<NewsletterFeedActions> self(this);
    // The state work is done even when the tab has gone meanwhile.
    const Dependencies deps = m_deps;
    MailState& mail = deps.mail;
    QSet<EmailKey> excluded = mail.temporarilyExcludedEmailIds();
    excluded.insert(email.key());
    mail.setTemporarilyExcludedEmailIds(excluded);
    const auto unhide = [&mail, &email] {
        QSet<EmailKey> keys = mail.temporarilyExcludedEmailIds();
        keys.remove(email.key());
        mail.setTemporarilyExcludedEmailIds(keys);
    };
    const std::optional<EmailAccount> account = deps.accounts.account(email.providerAccountId);
    if (!account) {
        setPerformingAction(false);
        unhide();
        AppLogger::email().error(u"No account found for email %1"_s, email.id);
        Q_EMIT actionFinished();
        co_return;
    }
    std::optional<EmailAccount> refreshed;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<EmailAccount>> archiving =
            deps.fetch.performBulkAction(BulkEmailAction::archive, email, *account);
        refreshed = co_await archiving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        finishArchiveSingleEmail(deps, email, keepTask, refreshed);
    } else {
        unhide();
        AppLogger::email().error(u"Failed to archive newsletter: %1"_s, pub(errorDescription(failure)));
    }
    if (!self)
        co_return;
    setPerformingAction(false);
    if (failure) {
        if (AuthenticationError::isNetworkUnavailable(failure))
            showError(networkErrorText.toString());
        else if (AuthenticationError::isAuthError(failure))
            m_deps.processing.setPendingReauthAccount(account);
        else
            showError(u"Failed to archive: "_s + errorDescription(failure));
    }
    Q_EMIT actionFinished();
}

void NewsletterFeedActions::finishArchiveSingleEmail(const Dependencies& deps, const Email& email, bool keepTask,
                                                     const std::optional<EmailAccount>& refreshed)
{
    const EmailKey key = email.key();
    while (deps.mail.removeEmail(key.id, key.providerAccountId)) {
    }
    deps.mail.removeEmailsFromCaches(QSet<EmailKey>{key});
    AppLogger::ui().info(u"Archived newsletter: %1"_s, pub(email.subject));
    if (keepTask) {
        deps.taskService.snapshotEmailContext(email, deps.tasks);
        AppLogger::ui().info(u"Archived newsletter but kept task: %1"_s, pub(email.subject));
    } else {
        try {
            deps.taskService.deleteTaskForEmail(key, deps.tasks);
        } catch (const std::exception&) {
            AppLogger::ui().debug(u"No task to clean up for archived newsletter"_s);
        }
    }
    try {
        deps.database.deleteEmail(email.id, email.providerAccountId);
    } catch (const std::exception& error) {
        AppLogger::ui().debug(u"Could not delete email from database: %1"_s, errorDescription(error));
    }
    if (!refreshed)
        return;
    const qsizetype index = deps.accounts.indexOf(refreshed->id);
    if (index < 0)
        return;
    QList<EmailAccount> accounts = deps.accounts.accounts();
    accounts[index] = *refreshed;
    deps.accounts.setAccounts(accounts);
    deps.refreshTokens.saveRefreshToken(*refreshed);
}

void NewsletterFeedActions::toggleReadStatus(const QString& id, const QString& accountId)
{
    if (const std::optional<Email> email = listedNewsletter(id, accountId))
        (void)runToggleRead(*email);
}

QCoro::Task<void> NewsletterFeedActions::runToggleRead(Email email)
{
    const QPointer<NewsletterFeedActions> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> toggling = m_deps.readStatus.toggleReadStatus(email);
        co_await toggling;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return;
    const std::optional<EmailAccount> account = m_deps.accounts.account(email.providerAccountId);
    if (AuthenticationError::isNetworkUnavailable(failure))
        showError(networkErrorText.toString());
    else if (AuthenticationError::isAuthError(failure) && account)
        m_deps.processing.setPendingReauthAccount(account);
    else
        showError(u"Failed to update read status: "_s + errorDescription(failure));
}

void NewsletterFeedActions::recategorizeNewsletter(const QString& id, const QString& accountId, const QString& category)
{
    if (const std::optional<Email> email = listedNewsletter(id, accountId))
        m_deps.recategorisation.recategorizeEmail(*email, category);
}

void NewsletterFeedActions::createTaskFromNewsletter(const QString& id, const QString& accountId)
{
    const std::optional<Email> email = listedNewsletter(id, accountId);
    if (!email)
        return;
    try {
        m_deps.taskService.createTaskManually(*email, m_deps.tasks, m_deps.preferences);
        AppLogger::ui().info(u"Created task from newsletter: %1"_s, Graphemes::prefix(email->subject, 50));
    } catch (const std::exception& error) {
        const QString description = errorDescription(error);
        AppLogger::ui().error(u"Failed to create task: %1"_s, description);
        showError(u"Failed to create task: "_s + description);
    }
}

void NewsletterFeedActions::updateNewsletterLabels(const QString& id, const QString& accountId,
                                                   const QStringList& secondaryLabels,
                                                   const QStringList& customLabelIds)
{
    const EmailKey key{id, QUuid::fromString(accountId)};
    const qsizetype index = m_deps.mail.indexOf(key.id, key.providerAccountId);
    if (index < 0)
        return;
    const Email before = m_deps.mail.emails().at(index);
    QList<SecondaryLabel> labels;
    for (const QString& text : secondaryLabels) {
        if (const std::optional<SecondaryLabel> label = enumFromString<SecondaryLabel>(text))
            labels.append(*label);
    }
    QList<QUuid> ids;
    for (const QString& text : customLabelIds) {
        if (const QUuid labelId = QUuid::fromString(text); !labelId.isNull())
            ids.append(labelId);
    }
    // The loaded message, its cached copy and its stored row, so that a
    // reload keeps the correction.
    const std::optional<Email> updated = m_deps.labels.save(key, labels, ids);
    if (!updated)
        return;
    if (before.category) {
        CategoryLearning learning = m_deps.preferences.categoryLearning();
        learning.addExample(*before.category, *updated, true, newsletterLabelExamples);
        m_deps.preferences.setCategoryLearning(learning);
    }
    m_deps.state.saveSettings();
    const QList<CustomLabel>& customLabels = m_deps.preferences.customLabels();
    AppLogger::ui().info(u"User updated labels for newsletter '%1' from [%2] to [%3] [MANUAL CORRECTION]"_s,
                         before.subject,
                         newsletterLabelNames(before.secondaryLabels, before.customLabelIds, customLabels),
                         newsletterLabelNames(labels, ids, customLabels));
}

} // namespace qm
