#include "ui/emaillist/EmailListActions.h"

#include "core/AppLogger.h"
#include "core/CountText.h"
#include "services/mail/BulkActionResult.h"
#include "state/ProcessingState.h"
#include "state/bulk/BulkResultHandler.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageActions.h"
#include "state/sync/BackgroundReassessment.h"
#include "state/tasks/TaskState.h"

#include <QPointer>
#include <QSet>

using namespace Qt::StringLiterals;

namespace qm {

EmailListActions::EmailListActions(Dependencies dependencies, Selection selection, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_selection(std::move(selection))
    , m_alert({u"email"_s,
               u"emails"_s,
               u"They will be moved to the Junk folder and future emails from these senders may be filtered."_s,
               {}},
              [this] { Q_EMIT alertChanged(); })
    , m_signIn(m_deps.preflight, m_deps.reauthentication,
               {[this](const BulkActionSignIn::Request& request) { executeBulkAction(request); },
                [this] { m_alert.show(Alert::PreAuth); },
                [this](std::optional<BulkEmailAction> action, const QString& text) { showError(action, text); }})
{
    connect(&m_signIn, &BulkActionSignIn::busyChanged, this, &EmailListActions::busyChanged);
}

EmailListActions::~EmailListActions() = default;

int EmailListActions::selectionCount() const
{
    return static_cast<int>(m_selection.visible().size());
}

int EmailListActions::reassessingInSelection() const
{
    const QSet<EmailKey>& busy = m_deps.processing.emailsBeingReassessed();
    int count = 0;
    for (const EmailKey& key : m_selection.visible())
        count += busy.contains(key) ? 1 : 0;
    return count;
}

// --- The alert

QString EmailListActions::alertTitle() const
{
    return alert() == Alert::Error ? errorTitle() : m_alert.title(selectionCount());
}

QString EmailListActions::errorTitle() const
{
    if (!m_failedAction)
        return u"Error"_s;
    switch (*m_failedAction) {
    case BulkEmailAction::archive:
        return u"Archive Error"_s;
    case BulkEmailAction::spam:
        return u"Spam Error"_s;
    case BulkEmailAction::delete_:
        return u"Delete Error"_s;
    case BulkEmailAction::markRead:
    case BulkEmailAction::markUnread:
        return u"Read Status Error"_s;
    }
    return u"Error"_s;
}

QString EmailListActions::alertMessage() const
{
    if (alert() == Alert::PreAuth)
        return m_signIn.question();
    const int count = selectionCount();
    return m_alert.message(count, alert() == Alert::ReassessConfirm ? reassessingInSelection() : 0);
}

void EmailListActions::answerAlert(int index)
{
    m_alert.answer(index,
                   {[this](BulkEmailAction action) { performBulkAction(action); }, [this] { startReassessment(); },
                    [this](const Email& email, bool keepTask) { performArchiveSingleEmail(email, keepTask); },
                    [this](int button) { button == 0 ? m_signIn.signIn() : m_signIn.drop(); }});
}

void EmailListActions::showError(std::optional<BulkEmailAction> action, const QString& text)
{
    m_failedAction = action;
    m_alert.showError(text);
}

void EmailListActions::setPerformingAction(bool performing)
{
    m_isPerformingAction = performing;
    Q_EMIT busyChanged();
}

// --- The bulk bar

void EmailListActions::markReadSelected()
{
    performBulkAction(BulkEmailAction::markRead);
}

void EmailListActions::archiveSelected()
{
    m_alert.askToArchive(m_selection.selected(), m_deps.tasks.tasks());
}

void EmailListActions::ask(Alert question)
{
    m_alert.show(question);
}

void EmailListActions::bulkRecategorize(const QString& category)
{
    // Each message takes the one manual recategorisation road, so its stored
    // row changes with it and its task follows the "Tasks" category.
    int count = 0;
    for (const Email& email : m_selection.selected()) {
        if (m_deps.mail.indexOf(email.id, email.providerAccountId) < 0)
            continue;
        m_deps.actions.moveToCategory(email, category);
        ++count;
    }
    if (count > 0)
        AppLogger::ui().info(u"Batch recategorized %1 emails to '%2' [MANUAL CORRECTIONS]"_s, count, category);
    m_selection.clear();
}

void EmailListActions::startReassessment()
{
    const int queued = m_deps.reassessment.startBackgroundReassessment(m_selection.visible());
    if (queued > 0)
        AppLogger::ui().info(u"Started background AI reassessment for %1 emails"_s, queued);
    m_selection.clear();
}

// --- One message

void EmailListActions::archiveSingleEmail(const EmailKey& key)
{
    const std::optional<Email> email = m_selection.listed(key);
    if (!email)
        return;
    if (!m_alert.askToArchiveEmail(*email, m_deps.actions))
        performArchiveSingleEmail(*email, false);
}

void EmailListActions::performArchiveSingleEmail(const Email& email, bool keepTask)
{
    if (m_isPerformingAction)
        return;
    setPerformingAction(true);
    (void)runArchiveSingleEmail(email, keepTask);
}

QCoro::Task<void> EmailListActions::runArchiveSingleEmail(Email email, bool keepTask)
{
    const QPointer<EmailListActions> self(this);
    QCoro::Task<std::optional<MessageActions::Failure>> archiving = m_deps.actions.archive(email, keepTask, u"email"_s);
    const std::optional<MessageActions::Failure> failure = co_await archiving;
    if (!self)
        co_return;
    setPerformingAction(false);
    if (!failure) {
        Q_EMIT emailsRemoved({email.id});
    } else if (failure->kind == MessageActions::Failure::Kind::noAccount) {
        // Saying nothing would leave the user pressing Archive again and again.
        showError(BulkEmailAction::archive, u"Failed to archive email: its account is no longer connected."_s);
    } else if (const auto text =
                   m_deps.actions.reportFailure(*failure, u"Failed to archive email: "_s + failure->description)) {
        showError(BulkEmailAction::archive, *text);
    }
    Q_EMIT actionFinished();
}

void EmailListActions::toggleReadStatus(const EmailKey& key)
{
    if (const std::optional<Email> email = m_selection.listed(key))
        (void)runToggleRead(*email);
}

QCoro::Task<void> EmailListActions::runToggleRead(Email email)
{
    const QPointer<EmailListActions> self(this);
    QCoro::Task<std::optional<MessageActions::Failure>> toggling = m_deps.actions.toggleRead(email);
    const std::optional<MessageActions::Failure> failure = co_await toggling;
    if (!self || !failure)
        co_return;
    const BulkEmailAction action = email.isRead ? BulkEmailAction::markUnread : BulkEmailAction::markRead;
    if (const auto text = m_deps.actions.reportFailure(*failure, u"Failed to update read status"_s))
        showError(action, *text);
}

void EmailListActions::createTask(const EmailKey& key)
{
    const std::optional<Email> email = m_selection.listed(key);
    if (!email)
        return;
    // The alert is about the task, not about an earlier failed action.
    if (const std::optional<QString> failure = m_deps.actions.createTask(*email, u"email"_s))
        showError(std::nullopt, u"Failed to create task: "_s + *failure);
}

// --- The bulk road

void EmailListActions::performBulkAction(BulkEmailAction action)
{
    const QList<Email> emails = m_selection.selected();
    if (emails.isEmpty())
        return;
    m_signIn.prepare({action, emails, m_alert.archiveTask().keepTasks()});
}

void EmailListActions::executeBulkAction(const BulkActionSignIn::Request& request)
{
    if (m_isPerformingAction)
        return;
    setPerformingAction(true);
    (void)runBulkAction(request);
}

QCoro::Task<void> EmailListActions::runBulkAction(BulkActionSignIn::Request request)
{
    const QPointer<EmailListActions> self(this);
    QCoro::Task<MessageActions::Run> running =
        m_deps.actions.runBulk(request.action, request.emails, request.keepTasks);
    const MessageActions::Run run = co_await running;
    if (!self)
        co_return;
    setPerformingAction(false);
    const BulkResultHandler::Outcome& outcome = run.outcome;
    const QString word = enumToString(request.action);
    const qsizetype succeeded = outcome.succeeded.size();
    if (succeeded > 0 && BulkResultHandler::removesFromInbox(request.action)) {
        if (request.action == BulkEmailAction::archive && request.keepTasks)
            AppLogger::ui().info(u"Archived %1 emails but kept %2 associated tasks"_s, succeeded, outcome.keptTasks);
        for (const QString& failure : outcome.taskCleanupFailures)
            AppLogger::ui().error(u"Failed to clean up task for %1d email: %2"_s, word, failure);
        for (const QString& failure : outcome.storeFailures)
            AppLogger::ui().debug(u"Could not delete email from database (may not exist): %1"_s, failure);
        QStringList removed;
        for (const Email& email : outcome.succeeded)
            removed.append(email.id);
        Q_EMIT emailsRemoved(removed);
        AppLogger::ui().info(u"Removed %1 successfully %2d emails from UI"_s, succeeded, pub(word));
    } else if (!outcome.readStateFailure.isEmpty()) {
        AppLogger::ui().debug(u"Could not store the read state: %1"_s, outcome.readStateFailure);
    }
    reportBulkRun(request, run.result, succeeded, outcome.promptedForSignIn || outcome.heldForResume);
    m_selection.clear();
    Q_EMIT actionFinished();
}

void EmailListActions::reportBulkRun(const BulkActionSignIn::Request& request, const BulkActionResult& result,
                                     qsizetype succeeded, bool failuresSpokenFor)
{
    const QString word = enumToString(request.action);
    if (result.interruption) {
        // Work cut off by the program's end was never refused.
        AppLogger::ui().info(u"Bulk %1 cut off (%2): %3 succeeded, %4 unconfirmed, %5 offered for resume"_s, pub(word),
                             pub(*result.interruption), succeeded, result.unansweredEmails.size(),
                             result.failedEmailIds.size());
        return;
    }
    if (result.failedEmailIds.isEmpty()) {
        AppLogger::ui().info(u"Bulk %1 completed for %2 emails"_s, pub(word), succeeded);
        return;
    }
    AppLogger::ui().error(u"Bulk %1: %2 succeeded, %3 failed"_s, pub(word), succeeded, result.failedEmailIds.size());
    // The sign-in prompt, or the offer to resume, speaks for the failures.
    if (failuresSpokenFor)
        return;
    const QSet<QString> failed(result.failedEmailIds.cbegin(), result.failedEmailIds.cend());
    showError(request.action, result.networkError
                                  ? MessageActions::networkErrorText.toString()
                                  : numberText(failed.size()) + u" of "_s
                                        + countText(request.emails.size(), u"email", u"emails") + u" could not be "_s
                                        + actionPastTense(request.action) + u". Try again in a moment."_s);
}

} // namespace qm
