#include "ui/newsletters/NewsletterFeedActions.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/CountText.h"
#include "models/EmailKey.h"
#include "services/mail/BulkActionResult.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageActions.h"
#include "state/mail/ReadStatusChange.h"
#include "state/sync/BackgroundReassessment.h"
#include "state/tasks/TaskState.h"

#include <QPointer>
#include <QUuid>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The text of a provider run that did not fully succeed.
QString newsletterRunFailureText(BulkEmailAction action, qsizetype succeeded, qsizetype failed)
{
    const QString s = numberText(succeeded);
    const QString f = numberText(failed);
    switch (action) {
    case BulkEmailAction::spam:
        if (succeeded == 0)
            return u"Failed to mark all newsletters as spam. Check logs for details."_s;
        return u"Marked "_s + s + u" as spam. "_s + f + u" failed."_s;
    case BulkEmailAction::delete_:
        if (succeeded == 0)
            return u"Failed to delete all newsletters. Check logs for details."_s;
        return u"Deleted "_s + countText(succeeded, u"newsletter", u"newsletters") + u". "_s + f + u" failed."_s;
    default:
        return u"Archived "_s + countText(succeeded, u"newsletter", u"newsletters") + u". "_s + f + u" failed."_s;
    }
}

} // namespace

NewsletterFeedActions::Dependencies NewsletterFeedActions::dependenciesOf(const AppContext& context)
{
    AppState& state = context.appState();
    return {*state.mail(), *state.tasks(), context.readStatusChange(), context.reassessment(),
            context.messageActions()};
}

NewsletterFeedActions::NewsletterFeedActions(Dependencies dependencies, Selection selection, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_selection(std::move(selection))
    , m_alert({u"newsletter"_s, u"newsletters"_s, u"They will be moved to the Junk folder."_s, u"An error occurred"_s},
              [this] { Q_EMIT alertChanged(); })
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
    return m_alert.title(selectionCount());
}

QString NewsletterFeedActions::alertMessage() const
{
    return m_alert.message(selectionCount());
}

QVariantList NewsletterFeedActions::alertButtons() const
{
    return m_alert.buttons();
}

void NewsletterFeedActions::answerAlert(int index)
{
    m_alert.answer(index, {[this](BulkEmailAction action) { startRun(action); },
                           [this] { bulkReassess(); },
                           [this](const Email& email, bool keepTask) { performArchiveSingleEmail(email, keepTask); },
                           {}});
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
    m_alert.askToArchive(m_selection.selected(), m_deps.tasks.tasks());
}

void NewsletterFeedActions::requestReassess()
{
    m_alert.show(Alert::ReassessConfirm);
}

void NewsletterFeedActions::requestSpam()
{
    m_alert.show(Alert::SpamConfirm);
}

void NewsletterFeedActions::requestDelete()
{
    m_alert.show(Alert::DeleteConfirm);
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
            m_deps.actions.moveToCategory(email, category);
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
        m_alert.showErrorAfterQuestion(u"Marked "_s + numberText(emails.size() - failed) + u" as read. "_s
                                       + numberText(failed) + u" failed."_s);
    }
    clearSelection();
    Q_EMIT actionFinished();
}

// ---- Provider runs -----------------------------------------------------------------

void NewsletterFeedActions::startRun(BulkEmailAction action)
{
    Run run{action, m_selection.selected(), m_alert.archiveTask().keepTasks(),
            m_alert.archiveTask().selectionTaskCount()};
    if (run.emails.isEmpty())
        return;
    setPerformingAction(true);
    (void)runProviderAction(std::move(run));
}

QCoro::Task<void> NewsletterFeedActions::runProviderAction(Run run)
{
    const QPointer<NewsletterFeedActions> self(this);
    QCoro::Task<MessageActions::Run> running =
        m_deps.actions.runBulk(run.action, run.emails, run.keepTasks, m_runsCancel);
    const MessageActions::Run done = co_await running;
    if (!self)
        co_return;
    setPerformingAction(false);
    reportRun(run, done.result, done.outcome.promptedForSignIn, done.outcome.heldForResume);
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
    if (result.interruption) {
        // Work cut off by a cancel or the program's end was never refused.
        AppLogger::ui().info(
            u"Bulk %1 of newsletters cut off (%2): %3 succeeded, %4 unconfirmed, %5 offered for resume"_s,
            pub(enumToString(run.action)), pub(*result.interruption), succeeded, result.unansweredEmails.size(),
            failed);
        return;
    }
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
    m_alert.showErrorAfterQuestion(result.networkError ? MessageActions::networkErrorText.toString()
                                                       : newsletterRunFailureText(run.action, succeeded, failed));
}

// ---- One newsletter ----------------------------------------------------------------

void NewsletterFeedActions::archiveSingleEmail(const QString& id, const QString& accountId)
{
    const std::optional<Email> email = listedNewsletter(id, accountId);
    if (!email)
        return;
    if (!m_alert.askToArchiveEmail(*email, m_deps.actions))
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
    QCoro::Task<std::optional<MessageActions::Failure>> archiving =
        m_deps.actions.archive(email, keepTask, u"newsletter"_s);
    const std::optional<MessageActions::Failure> failure = co_await archiving;
    if (!self)
        co_return;
    setPerformingAction(false);
    if (failure && failure->kind != MessageActions::Failure::Kind::noAccount) {
        if (const auto text = m_deps.actions.reportFailure(*failure, u"Failed to archive: "_s + failure->description))
            m_alert.showErrorAfterQuestion(*text);
    }
    Q_EMIT actionFinished();
}

void NewsletterFeedActions::toggleReadStatus(const QString& id, const QString& accountId)
{
    if (const std::optional<Email> email = listedNewsletter(id, accountId))
        (void)runToggleRead(*email);
}

QCoro::Task<void> NewsletterFeedActions::runToggleRead(Email email)
{
    const QPointer<NewsletterFeedActions> self(this);
    QCoro::Task<std::optional<MessageActions::Failure>> toggling = m_deps.actions.toggleRead(email);
    const std::optional<MessageActions::Failure> failure = co_await toggling;
    if (!self || !failure)
        co_return;
    if (const auto text =
            m_deps.actions.reportFailure(*failure, u"Failed to update read status: "_s + failure->description))
        m_alert.showErrorAfterQuestion(*text);
}

void NewsletterFeedActions::recategorizeNewsletter(const QString& id, const QString& accountId, const QString& category)
{
    if (const std::optional<Email> email = listedNewsletter(id, accountId))
        m_deps.actions.moveToCategory(*email, category);
}

void NewsletterFeedActions::createTaskFromNewsletter(const QString& id, const QString& accountId)
{
    const std::optional<Email> email = listedNewsletter(id, accountId);
    if (!email)
        return;
    if (const std::optional<QString> failure = m_deps.actions.createTask(*email, u"newsletter"_s))
        m_alert.showErrorAfterQuestion(u"Failed to create task: "_s + *failure);
}

void NewsletterFeedActions::updateNewsletterLabels(const QString& id, const QString& accountId,
                                                   const QStringList& secondaryLabels,
                                                   const QStringList& customLabelIds)
{
    m_deps.actions.updateLabels({id, QUuid::fromString(accountId)}, secondaryLabels, customLabelIds, u"newsletter"_s);
}

} // namespace qm
