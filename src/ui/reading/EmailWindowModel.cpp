/*
 * Drives a window that shows one message: it marks the message read, archives it, changes its
 * labels, category or task, and steps to its neighbours. The message comes from m_message, the
 * neighbours from the window service under this window's id, and changes go out through
 * m_services. Archiving a message with an active task first raises an alert, whose answer returns
 * through answerAlert; after a successful archive the window moves to a neighbour or asks to be
 * closed. Read changes and archiving run as coroutines that may outlast the model, so each checks
 * a QPointer before touching it again.
 */
#include "ui/reading/EmailWindowModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "models/EmailCategory.h"
#include "models/EnumTraits.h"
#include "models/SecondaryLabel.h"
#include "models/TaskStage.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageActions.h"
#include "state/mail/ReadStatusChange.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"
#include "ui/common/LineText.h"
#include "ui/emaillist/EmailActionBar.h"
#include "ui/reading/EmailWindowService.h"
#include "ui/state/UiContext.h"

using namespace Qt::StringLiterals;

namespace qm {

EmailWindowModel::Services EmailWindowModel::servicesOf(const AppContext& context)
{
    return {context.readStatusChange(), context.messageActions()};
}

// Starts without a window service; until setWindowService provides one, the window has no
// neighbours.
EmailWindowModel::EmailWindowModel(QObject* parent)
    : EmailWindowModel(UiContext::appContext().appState(), servicesOf(UiContext::appContext()), nullptr, parent)
{
}

EmailWindowModel::EmailWindowModel(AppState& state, Services services, EmailWindowService* windows, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_services(services)
    , m_message(*state.mail())
{
    setWindowService(windows);
    // The message may turn up only after its key was set, so marking it read is tried again here,
    // but not before the window is shown.
    connect(&m_message, &LoadedMessage::changed, this, [this] {
        Q_EMIT messageChanged();
        Q_EMIT hasTaskChanged();
        if (m_isShown)
            autoMarkAsRead();
    });
    // The neighbours are looked up from the current key, so a new key may change both directions.
    connect(this, &EmailWindowModel::keyChanged, this, &EmailWindowModel::navigationChanged);
    connect(state.tasks(), &TaskState::tasksChanged, this, &EmailWindowModel::hasTaskChanged);
    connect(state.preferences(), &Preferences::categoriesChanged, this, &EmailWindowModel::categoryEntriesChanged);
}

EmailWindowModel::~EmailWindowModel() = default;

void EmailWindowModel::setWindowService(EmailWindowService* windows)
{
    if (windows == m_windows)
        return;
    // Without this, the former service would go on triggering navigationChanged for a window it no
    // longer serves.
    if (m_windows)
        disconnect(m_windows, nullptr, this, nullptr);
    m_windows = windows;
    if (m_windows) {
        connect(m_windows, &EmailWindowService::navigationContextChanged, this, &EmailWindowModel::navigationChanged);
    }
    Q_EMIT windowServiceChanged();
    Q_EMIT navigationChanged();
}

void EmailWindowModel::setWindowId(int id)
{
    if (id == m_windowId)
        return;
    m_windowId = id;
    Q_EMIT windowIdChanged();
    // The id is part of each neighbour lookup, so another id may mean another list.
    Q_EMIT navigationChanged();
}

void EmailWindowModel::setEmailId(const QString& id)
{
    setKey({id, key().providerAccountId});
}

QString EmailWindowModel::accountId() const
{
    return key().providerAccountId.toString(QUuid::WithoutBraces).toUpper();
}

void EmailWindowModel::setAccountId(const QString& accountId)
{
    setKey(LoadedMessage::keyOf(emailId(), accountId));
}

void EmailWindowModel::setKey(const EmailKey& key)
{
    if (key == m_message.key())
        return;
    // The message changes before keyChanged goes out, because listeners read the key back from it.
    // Should the change of message already have marked it read, the call below does nothing: the
    // key is settled by then.
    m_message.setKey(key);
    Q_EMIT keyChanged();
    if (m_isShown)
        autoMarkAsRead();
}

QString EmailWindowModel::title() const
{
    return found() ? LineText::oneLine(email()->subject) : QString();
}

bool EmailWindowModel::isRead() const
{
    return found() && email()->isRead;
}

QString EmailWindowModel::category() const
{
    return found() && email()->category ? *email()->category : QString();
}

bool EmailWindowModel::hasTask() const
{
    return m_state.tasks()->hasTaskFor(key());
}

bool EmailWindowModel::canGoPrevious() const
{
    return previousTarget().has_value();
}

bool EmailWindowModel::canGoNext() const
{
    return nextTarget().has_value();
}

std::optional<EmailKey> EmailWindowModel::previousTarget() const
{
    // Asked anew each time and not cached, so the answer follows the list as it is now.
    return m_windows ? m_windows->previousEmail(m_windowId, key()) : std::nullopt;
}

std::optional<EmailKey> EmailWindowModel::nextTarget() const
{
    return m_windows ? m_windows->nextEmail(m_windowId, key()) : std::nullopt;
}

QVariantList EmailWindowModel::categoryEntries() const
{
    return EmailActionBar::categoryEntries(m_state.preferences()->categories());
}

// ---- Alerts

QString EmailWindowModel::alertTitle() const
{
    switch (m_alert) {
    case Alert::ArchiveTaskConfirm:
        return u"Archive Email with Active Task?"_s;
    case Alert::Error:
        return u"Error"_s;
    case Alert::None:
        break;
    }
    return {};
}

QString EmailWindowModel::alertMessage() const
{
    switch (m_alert) {
    case Alert::ArchiveTaskConfirm:
        if (!m_taskForPendingArchive)
            return {};
        return u"This email has an active task in the \"%1\" stage. What would you like to do?"_s.arg(
            displayName(m_taskForPendingArchive->stage));
    case Alert::Error:
        return m_errorText.isEmpty() ? u"An unknown error occurred."_s : m_errorText;
    case Alert::None:
        break;
    }
    return {};
}

QVariantList EmailWindowModel::alertButtons() const
{
    const auto button = [](const QString& text, const QString& role) {
        return QVariantMap{{u"text"_s, text}, {u"role"_s, role}};
    };
    switch (m_alert) {
    case Alert::ArchiveTaskConfirm:
        // The order is fixed by answerAlert, which goes by position: 0 keeps the task, 1 deletes
        // it, 2 cancels.
        return {button(u"Archive Email Only"_s, u"default"_s),
                button(u"Archive Email & Delete Task"_s, u"destructive"_s), button(u"Cancel"_s, u"cancel"_s)};
    case Alert::Error:
        return {button(u"OK"_s, u"default"_s)};
    case Alert::None:
        break;
    }
    return {};
}

void EmailWindowModel::answerAlert(int index)
{
    // The alert is cleared before the answer is acted on, so that an error raised by the archive
    // is not wiped out afterwards.
    const Alert answered = std::exchange(m_alert, Alert::None);
    Q_EMIT alertChanged();
    if (answered != Alert::ArchiveTaskConfirm)
        return;
    // A negative index, an alert dismissed without a button, counts as Cancel.
    if (index == 2 || index < 0) {
        m_emailPendingArchive.reset();
        m_taskForPendingArchive.reset();
        return;
    }
    if (m_emailPendingArchive)
        performArchive(*m_emailPendingArchive, index == 0);
}

void EmailWindowModel::showAlert(Alert alert)
{
    m_alert = alert;
    Q_EMIT alertChanged();
}

void EmailWindowModel::showError(const QString& text)
{
    // The text is set first because alertChanged makes the view read it.
    m_errorText = text;
    showAlert(Alert::Error);
}

// ---- Showing and moving

void EmailWindowModel::shown()
{
    // Only the first call does anything; later messages are marked through setKey and the changed
    // signal.
    if (std::exchange(m_isShown, true))
        return;
    autoMarkAsRead();
}

void EmailWindowModel::closed()
{
    if (m_windows)
        m_windows->windowClosed(m_windowId);
}

void EmailWindowModel::navigatePrevious()
{
    if (const std::optional<EmailKey> target = previousTarget())
        navigateTo(*target);
}

void EmailWindowModel::navigateNext()
{
    if (const std::optional<EmailKey> target = nextTarget())
        navigateTo(*target);
}

void EmailWindowModel::navigateTo(const EmailKey& target)
{
    // The model moves before the service is told, so the service hears of a switch that has
    // already happened here.
    setKey(target);
    if (m_windows)
        m_windows->windowSwitched(m_windowId, target);
}

// ---- Read state

// Once per message shown, as soon as the window has it: a window may open
// while a reload has its message out of the list for a moment.
void EmailWindowModel::autoMarkAsRead()
{
    if (!found() || key() == m_readOnViewSettled)
        return;
    // Settled before the checks below, so the decision is made once: a message the user turns
    // unread while it is on view is not marked read again by a reload. Only the latest key is
    // kept, so coming back to an earlier message decides afresh.
    m_readOnViewSettled = key();
    if (email()->isRead || !m_state.preferences()->markEmailAsReadOnView())
        return;
    (void)runSetRead(*email());
}

void EmailWindowModel::toggleRead()
{
    if (found())
        (void)runToggleRead(*email());
}

void EmailWindowModel::readStatusChangeStarted()
{
    // Changes may overlap, so they are counted and only the edges are signalled: two at once go 0,
    // 1, 2, 1, 0 and signal at the first step and the last.
    if (m_readStatusChanges++ == 0)
        Q_EMIT busyChanged();
}

void EmailWindowModel::readStatusChangeEnded()
{
    if (--m_readStatusChanges == 0)
        Q_EMIT busyChanged();
}

// The message is taken by value so that the coroutine owns its copy while it waits; the window may
// move on or close in the meantime.
QCoro::Task<void> EmailWindowModel::runSetRead(Email email)
{
    const QPointer<EmailWindowModel> self(this);
    readStatusChangeStarted();
    try {
        co_await m_services.readStatus.setReadStatus(email, true);
    } catch (...) {
        // Nobody awaits this task, so the error ends here in the log. Catching it also lets the
        // count below come down again, without which the window would stay busy.
        AppLogger::email().error(u"Auto-mark as read failed: %1"_s, errorDescription(std::current_exception()));
    }
    if (self)
        readStatusChangeEnded();
}

QCoro::Task<void> EmailWindowModel::runToggleRead(Email email)
{
    const QPointer<EmailWindowModel> self(this);
    readStatusChangeStarted();
    QCoro::Task<std::optional<MessageActions::Failure>> toggling = m_services.actions.toggleRead(email);
    // A failure comes back as a value and is only logged; no alert is shown.
    const std::optional<MessageActions::Failure> failure = co_await toggling;
    if (failure)
        AppLogger::email().error(u"Toggle read status failed: %1"_s, failure->description);
    if (self)
        readStatusChangeEnded();
}

// ---- Archive

void EmailWindowModel::archive()
{
    if (!found())
        return;
    const Email message = *email();
    if (const std::optional<EmailTask> task = m_services.actions.activeTaskOf(message)) {
        // Message and task are kept for the answer, which then concerns the message that was asked
        // about even if the window's own has changed.
        m_emailPendingArchive = message;
        m_taskForPendingArchive = task;
        showAlert(Alert::ArchiveTaskConfirm);
        return;
    }
    // There is no active task here, so there is none to keep.
    performArchive(message, false);
}

void EmailWindowModel::setPerformingAction(bool performing)
{
    if (performing == m_isPerformingAction)
        return;
    m_isPerformingAction = performing;
    Q_EMIT busyChanged();
}

void EmailWindowModel::performArchive(const Email& email, bool keepTask)
{
    // A second archive is dropped while one is running, whether it comes from the button or from
    // an answered alert.
    if (m_isPerformingAction)
        return;
    setPerformingAction(true);
    (void)runArchive(email, keepTask);
}

QCoro::Task<void> EmailWindowModel::runArchive(Email email, bool keepTask)
{
    const QPointer<EmailWindowModel> self(this);
    const EmailKey archived = email.key();
    // Hidden from the lists now, the message may leave the list this window
    // walks before the archive ends: its neighbours are taken first.
    const std::optional<EmailKey> next = m_windows ? m_windows->nextEmail(m_windowId, archived) : std::nullopt;
    const std::optional<EmailKey> previous = m_windows ? m_windows->previousEmail(m_windowId, archived) : std::nullopt;
    QCoro::Task<std::optional<MessageActions::Failure>> archiving =
        m_services.actions.archive(email, keepTask, u"email from window"_s);
    const std::optional<MessageActions::Failure> failure = co_await archiving;
    // The archive has ended by now; only the window's follow-up is skipped when the model is gone.
    if (!self)
        co_return;
    // Cleared before the window moves on, so the next message can be archived at once, and cleared
    // after a failure too, so the user can try again.
    setPerformingAction(false);
    if (!failure) {
        moveOnFrom(archived, next, previous);
    } else if (failure->kind == MessageActions::Failure::Kind::noAccount) {
        // Saying nothing would leave the user pressing Archive again and again.
        showError(u"Failed to archive: the account of this email is no longer connected."_s);
    } else if (const auto text =
                   m_services.actions.reportFailure(*failure, u"Failed to archive: "_s + failure->description)) {
        // Shown only when reportFailure hands back a text; otherwise this window stays silent.
        showError(*text);
    }
    // Sent after success and failure alike, once the move or the alert is under way.
    Q_EMIT archiveFinished();
}

// The next message, else the previous one, of the list as it is now; where
// the list no longer holds the archived message, of the list as it was.
void EmailWindowModel::moveOnFrom(const EmailKey& archived, const std::optional<EmailKey>& next,
                                  const std::optional<EmailKey>& previous)
{
    // With A, B, C and B archived, the window goes to C. With C archived it has no next and goes
    // to B. With a single message, or without a window service, there is no target and the window
    // asks to be closed.
    const bool listed = m_windows && m_windows->isInNavigationContext(m_windowId, archived);
    std::optional<EmailKey> target = listed ? m_windows->nextEmail(m_windowId, archived) : next;
    if (!target)
        target = listed ? m_windows->previousEmail(m_windowId, archived) : previous;
    if (target)
        navigateTo(*target);
    else
        Q_EMIT closeRequested();
}

// ---- Labels, category, task

void EmailWindowModel::editLabels()
{
    if (found())
        Q_EMIT labelEditorRequested(email()->id, accountId());
}

void EmailWindowModel::updateLabels(const QString& emailId, const QString& accountId, const QStringList& labels,
                                    const QStringList& customLabelIds)
{
    // The key comes from the arguments and not from the window, so labels edited for one message
    // do not land on another the window has moved to since.
    m_services.actions.updateLabels(LoadedMessage::keyOf(emailId, accountId), labels, customLabelIds, {});
}

void EmailWindowModel::moveToCategory(const QString& category)
{
    if (found())
        m_services.actions.moveToCategory(*email(), category);
}

void EmailWindowModel::createTask()
{
    if (!found())
        return;
    // The returned value is the reason for a failure; on success there is none and nothing is
    // shown.
    if (const std::optional<QString> failure = m_services.actions.createTask(*email(), u"email window"_s))
        showError(u"Failed to create task: "_s + *failure);
}

} // namespace qm
