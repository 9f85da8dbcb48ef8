#include "ui/emaillist/EmailListViewModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/CustomLabel.h"
#include "models/EmailCategory.h"
#include "models/NamedColor.h"
#include "models/SecondaryLabel.h"
#include "services/tasks/TaskArchiveHelpers.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountReauthentication.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/PreflightTokenRefresh.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageActions.h"
#include "state/settings/Preferences.h"
#include "state/sync/BackgroundReassessment.h"
#include "state/tasks/TaskState.h"
#include "ui/emaillist/EmailActionBar.h"
#include "ui/state/UiContext.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace qm {

EmailListViewModel::Parts EmailListViewModel::partsOf(const AppContext& context)
{
    AppState& state = context.appState();
    return {*state.mail(), *state.accounts(), *state.processing(), *state.tasks(), *state.preferences()};
}

EmailListViewModel::Services EmailListViewModel::servicesOf(const AppContext& context)
{
    return {context.messageActions(),
            context.reassessment(),
            context.preflightTokenRefresh(),
            context.accountReauthentication(),
            {}};
}

EmailListViewModel::EmailListViewModel(QObject* parent)
    : EmailListViewModel(partsOf(UiContext::appContext()), servicesOf(UiContext::appContext()), parent)
{
}

EmailListViewModel::EmailListViewModel(Parts parts, Services services, QObject* parent)
    : EmailCardHost(parent)
    , m_parts(parts)
    , m_services(std::move(services))
    , m_selection(m_services.clock)
    , m_categoryColors(m_parts.preferences.categories())
{
    connect(&m_model, &EmailListModel::countChanged, this, &EmailListViewModel::countTextChanged);
    connect(&m_parts.processing, &ProcessingState::emailsBeingReassessedChanged, this,
            &EmailListViewModel::reassessmentChanged);
    connect(&m_parts.processing, &ProcessingState::reassessmentProgressChanged, this,
            &EmailListViewModel::reassessmentChanged);
    connect(&m_parts.processing, &ProcessingState::reassessmentMessageChanged, this,
            &EmailListViewModel::reassessmentChanged);
    const auto decorate = [this] { publishDecoration(); };
    connect(&m_parts.tasks, &TaskState::tasksChanged, this, decorate);
    connect(&m_parts.processing, &ProcessingState::emailsBeingReassessedChanged, this, decorate);
    connect(&m_parts.accounts, &AccountsState::accountsChanged, this, decorate);
    connect(&m_parts.preferences, &Preferences::customLabelsChanged, this, decorate);
    connect(&m_parts.preferences, &Preferences::categoriesChanged, this, [this] {
        m_categoryColors = CategoryColors(m_parts.preferences.categories());
        publishDecoration();
    });
    connect(&m_parts.mail, &MailState::conversationSummaryCacheChanged, this, decorate);
}

EmailListViewModel::~EmailListViewModel() = default;

QVariant EmailListViewModel::emailsVariant() const
{
    return QVariant::fromValue(emails());
}

void EmailListViewModel::setEmailsVariant(const QVariant& emails)
{
    if (emails.metaType() == QMetaType::fromType<QList<Email>>())
        setEmails(emails.value<QList<Email>>());
    else
        setEmails(emails.value<EmailList>());
}

void EmailListViewModel::setEmails(EmailList emails)
{
    const EmailList& held = this->emails();
    bool sameOrder = emails.size() == held.size();
    // A message still in the same shared place has its key unchanged.
    for (qsizetype at = 0; sameOrder && at < emails.size(); ++at)
        sameOrder = emails.shared(at) == held.shared(at) || emails.at(at).key() == held.at(at).key();
    m_model.setEmails(std::move(emails));
    if (sameOrder)
        return;
    pruneSelection();
    Q_EMIT emailsChanged();
}

void EmailListViewModel::setContextKind(ContextKind kind)
{
    if (kind == m_contextKind)
        return;
    m_contextKind = kind;
    Q_EMIT contextChanged();
}

void EmailListViewModel::setContextName(const QString& name)
{
    if (name == m_contextName)
        return;
    m_contextName = name;
    Q_EMIT contextChanged();
}

void EmailListViewModel::setContextSymbol(const QString& symbol)
{
    if (symbol == m_contextSymbol)
        return;
    m_contextSymbol = symbol;
    Q_EMIT contextChanged();
}

void EmailListViewModel::setContextColor(const QColor& color)
{
    if (color == m_contextColor)
        return;
    m_contextColor = color;
    Q_EMIT contextChanged();
}

void EmailListViewModel::setIsQuickLookShowing(bool showing)
{
    if (showing == m_isQuickLookShowing)
        return;
    m_isQuickLookShowing = showing;
    Q_EMIT isQuickLookShowingChanged();
}

void EmailListViewModel::setSearchText(const QString& text)
{
    if (text == searchText())
        return;
    clearAllSelectionState();
    m_model.setSearchText(text);
    Q_EMIT searchTextChanged();
    Q_EMIT selectionChanged();
}

QString EmailListViewModel::headerTitle() const
{
    return m_contextKind == ContextKind::AllEmails ? u"All Emails"_s : m_contextName;
}

QString EmailListViewModel::headerSymbol() const
{
    switch (m_contextKind) {
    case ContextKind::AllEmails:
        return u"tray.fill"_s;
    case ContextKind::Category:
        return {};
    case ContextKind::PredefinedLabel:
    case ContextKind::CustomLabel:
        return m_contextSymbol;
    }
    return {};
}

QColor EmailListViewModel::headerColor() const
{
    return m_contextKind == ContextKind::AllEmails ? QColor() : m_contextColor;
}

QString EmailListViewModel::countText() const
{
    return u"%1 emails"_s.arg(m_model.rowCount());
}

QList<EmailKey> EmailListViewModel::visibleSelection() const
{
    return m_selection.visibleSelection([this](const EmailKey& key) { return m_model.rowOf(key); });
}

QString EmailListViewModel::focusedId() const
{
    return m_selection.focused() ? m_selection.focused()->id : QString();
}

int EmailListViewModel::focusedRow() const
{
    return m_selection.focused() ? m_model.rowOf(*m_selection.focused()) : -1;
}

void EmailListViewModel::changeSortOrderSafely(EmailListModel::SortOrder order)
{
    clearAllSelectionState();
    QTimer::singleShot(0, this, [this, order] {
        if (order == m_model.sortOrder())
            return;
        m_model.setSortOrder(order);
        Q_EMIT sortOrderChanged();
    });
}

QString EmailListViewModel::sortTitle(EmailListModel::SortOrder order)
{
    return EmailListModel::sortTitle(order);
}

bool EmailListViewModel::isSelected(const QString& id, const QString& accountId) const
{
    return m_selection.isSelected(keyOf(id, accountId));
}

bool EmailListViewModel::isFocused(const QString& id, const QString& accountId) const
{
    return m_selection.focused() == keyOf(id, accountId);
}

void EmailListViewModel::clearAllSelectionState()
{
    const auto before = m_selection.focused();
    m_selection.clearAll();
    selectionUpdated(before);
}

void EmailListViewModel::selectAll()
{
    const auto before = m_selection.focused();
    m_selection.selectAll(m_model.visibleKeys());
    selectionUpdated(before);
}

void EmailListViewModel::toggleSelection(const QString& id, const QString& accountId)
{
    const auto before = m_selection.focused();
    m_selection.toggleSelection(keyOf(id, accountId));
    selectionUpdated(before);
}

void EmailListViewModel::singleSelection(const QString& id, const QString& accountId)
{
    const auto before = m_selection.focused();
    m_selection.singleSelection(keyOf(id, accountId));
    selectionUpdated(before);
}

void EmailListViewModel::rangeSelection(const QString& id, const QString& accountId)
{
    const auto before = m_selection.focused();
    m_selection.rangeSelection(keyOf(id, accountId), m_model.visibleKeys());
    selectionUpdated(before);
}

bool EmailListViewModel::handleTap(const QString& id, const QString& accountId)
{
    return m_selection.handleTap(keyOf(id, accountId));
}

void EmailListViewModel::resetTapTiming()
{
    m_selection.resetTapTiming();
}

void EmailListViewModel::moveFocus(bool down, bool shift)
{
    const auto before = m_selection.focused();
    m_selection.handleArrowKeyNavigation(down ? EmailListSelection::Direction::down : EmailListSelection::Direction::up,
                                         shift, m_model.visibleKeys());
    selectionUpdated(before);
}

void EmailListViewModel::escapePressed()
{
    const auto focused = focusedEmail();
    if (m_isQuickLookShowing && focused) {
        Q_EMIT quickLookRequested(focused->id, focused->providerAccountId.toString(QUuid::WithoutBraces));
        return;
    }
    clearAllSelectionState();
}

void EmailListViewModel::spacePressed()
{
    if (const auto focused = focusedEmail())
        Q_EMIT quickLookRequested(focused->id, focused->providerAccountId.toString(QUuid::WithoutBraces));
}

void EmailListViewModel::xPressed()
{
    if (const auto focused = focusedEmail())
        toggleSelection(focused->id, focused->providerAccountId.toString(QUuid::WithoutBraces));
}

void EmailListViewModel::returnPressed()
{
    auto target = focusedEmail();
    if (!target)
        target = soleSelectedEmail();
    if (target)
        Q_EMIT selectRequested(target->id, target->providerAccountId.toString(QUuid::WithoutBraces));
}

void EmailListViewModel::archiveShortcut()
{
    const QList<EmailKey> selected = visibleSelection();
    if (selected.size() == 1) {
        archiveSingleEmail(selected.constFirst().id,
                           selected.constFirst().providerAccountId.toString(QUuid::WithoutBraces));
    } else if (selected.size() > 1) {
        archiveSelected();
    }
}

void EmailListViewModel::editLabelsShortcut()
{
    if (const auto email = soleSelectedEmail())
        Q_EMIT editLabelsRequested(email->id, email->providerAccountId.toString(QUuid::WithoutBraces));
}

void EmailListViewModel::deleteShortcut()
{
    if (!visibleSelection().isEmpty())
        requestDelete();
}

void EmailListViewModel::toggleReadShortcut()
{
    const QList<EmailKey> selected = visibleSelection();
    if (selected.size() == 1) {
        toggleReadStatus(selected.constFirst().id,
                         selected.constFirst().providerAccountId.toString(QUuid::WithoutBraces));
    } else if (selected.size() > 1) {
        performBulkAction(BulkEmailAction::markRead);
    }
}

EmailKey EmailListViewModel::keyOf(const QString& id, const QString& accountId)
{
    return {id, QUuid::fromString(accountId)};
}

std::optional<Email> EmailListViewModel::emailOf(const EmailKey& key) const
{
    const int index = m_model.indexOf(key);
    if (index < 0)
        return std::nullopt;
    return emails().at(index);
}

std::optional<Email> EmailListViewModel::focusedEmail() const
{
    const int row = focusedRow();
    if (row < 0)
        return std::nullopt;
    return m_model.emailAt(row);
}

std::optional<Email> EmailListViewModel::soleSelectedEmail() const
{
    const QList<EmailKey> selected = visibleSelection();
    if (selected.size() != 1)
        return std::nullopt;
    return emailOf(selected.constFirst());
}

QList<Email> EmailListViewModel::selectedEmailsInListOrder() const
{
    QList<Email> result;
    for (const Email& email : emails()) {
        if (m_selection.isSelected(email.key()))
            result.append(email);
    }
    return result;
}

void EmailListViewModel::selectionUpdated(const std::optional<EmailKey>& focusBefore)
{
    publishSelection();
    const auto& focused = m_selection.focused();
    if (!focused || focused == focusBefore)
        return;
    const int row = m_model.rowOf(*focused);
    if (row < 0)
        return;
    Q_EMIT scrollToRow(row);
    Q_EMIT focusMoved(focused->id, focused->providerAccountId.toString(QUuid::WithoutBraces));
}

void EmailListViewModel::pruneSelection()
{
    // Only the keys the selection holds are looked up, not every message.
    QSet<EmailKey> remaining;
    const auto keepListed = [this, &remaining](const EmailKey& key) {
        if (m_model.indexOf(key) >= 0)
            remaining.insert(key);
    };
    for (const EmailKey& key : m_selection.selected())
        keepListed(key);
    for (const std::optional<EmailKey>* key :
         {&m_selection.lastSelected(), &m_selection.rangeAnchor(), &m_selection.focused()}) {
        if (*key)
            keepListed(**key);
    }
    m_selection.prune(remaining);
    publishSelection();
}

// --- Alerts and overlay

QString EmailListViewModel::alertTitle() const
{
    switch (m_alert) {
    case Alert::None:
        return {};
    case Alert::ArchiveConfirm:
        return u"Archive Emails"_s;
    case Alert::SpamConfirm:
        return u"Mark as Spam"_s;
    case Alert::DeleteConfirm:
        return u"Delete Emails"_s;
    case Alert::ReassessConfirm:
        return u"Re-assess with AI"_s;
    case Alert::ArchiveTaskConfirm:
        return u"Archive Email with Active Task?"_s;
    case Alert::BulkArchiveTaskConfirm:
        return u"Archive %1 Emails with Tasks?"_s.arg(selectionCount());
    case Alert::PreAuth:
        return u"Authentication Required"_s;
    case Alert::Error:
        break;
    }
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

QString EmailListViewModel::alertMessage() const
{
    const int count = selectionCount();
    switch (m_alert) {
    case Alert::None:
        return {};
    case Alert::ArchiveConfirm:
        return u"Archive %1 selected email(s)? They will be moved to the Archive folder."_s.arg(count);
    case Alert::SpamConfirm:
        return u"Mark %1 email(s) as spam? They will be moved to the Junk folder and future emails from these "
               u"senders may be filtered."_s.arg(count);
    case Alert::DeleteConfirm:
        return u"Permanently delete %1 email(s)? This action cannot be undone."_s.arg(count);
    case Alert::ReassessConfirm: {
        const int already = reassessingInSelection();
        if (already > 0)
            return u"Re-assess %1 email(s) with AI? (%2 already in progress)\n\nThis runs in the background. You can "
                   u"continue working."_s.arg(count - already)
                       .arg(already);
        return u"Re-assess %1 email(s) with AI?\n\nThis runs in the background. You can continue working."_s.arg(count);
    }
    case Alert::ArchiveTaskConfirm:
        if (m_emailPendingArchive && m_taskForPendingArchive)
            return TaskArchiveHelpers::buildTaskConfirmationMessage(*m_taskForPendingArchive, *m_emailPendingArchive);
        return {};
    case Alert::BulkArchiveTaskConfirm:
        return TaskArchiveHelpers::buildBulkTaskConfirmationMessage(count, m_bulkArchiveTaskCount,
                                                                    m_bulkArchiveTaskBreakdown);
    case Alert::Error:
        return m_errorAlert.value_or(QString());
    case Alert::PreAuth: {
        const qsizetype n = m_accountsRequiringPreAuth.size();
        QStringList addresses;
        for (const EmailAccount& account : m_accountsRequiringPreAuth)
            addresses.append(account.email);
        const QString start = n == 1 ? u"1 account needs re-authentication before"_s
                                     : u"%1 accounts need re-authentication before"_s.arg(n);
        const QString word = m_pendingBulkAction ? enumToString(*m_pendingBulkAction) : u"this action"_s;
        return start + u" "_s + word + u":\n\n"_s + addresses.join(u", "_s);
    }
    }
    return {};
}

QVariantList EmailListViewModel::alertButtons() const
{
    const auto button = [](const QString& text, const QString& role) {
        return QVariantMap{{u"text"_s, text}, {u"role"_s, role}};
    };
    const QString cancel = u"cancel"_s;
    const QString plain = u"default"_s;
    const QString destructive = u"destructive"_s;
    switch (m_alert) {
    case Alert::None:
        return {};
    case Alert::ArchiveConfirm:
        return {button(u"Cancel"_s, cancel), button(u"Archive"_s, plain)};
    case Alert::SpamConfirm:
        return {button(u"Cancel"_s, cancel), button(u"Mark as Spam"_s, destructive)};
    case Alert::DeleteConfirm:
        return {button(u"Cancel"_s, cancel), button(u"Delete"_s, destructive)};
    case Alert::ReassessConfirm:
        return {button(u"Cancel"_s, cancel), button(u"Re-assess"_s, plain)};
    case Alert::ArchiveTaskConfirm:
        return {button(u"Cancel"_s, cancel), button(u"Archive Email Only"_s, plain),
                button(u"Archive Email & Delete Task"_s, destructive)};
    case Alert::BulkArchiveTaskConfirm:
        return {button(u"Cancel"_s, cancel), button(u"Archive Emails Only"_s, plain),
                button(u"Archive Emails & Delete Tasks"_s, destructive)};
    case Alert::Error:
        return {button(u"OK"_s, cancel)};
    case Alert::PreAuth:
        return {button(u"Authenticate"_s, plain), button(u"Cancel"_s, cancel)};
    }
    return {};
}

void EmailListViewModel::answerAlert(int index)
{
    const Alert answered = m_alert;
    showAlert(Alert::None);
    switch (answered) {
    case Alert::None:
    case Alert::Error:
        return;
    case Alert::ArchiveConfirm:
        if (index == 1)
            performBulkAction(BulkEmailAction::archive);
        return;
    case Alert::SpamConfirm:
        if (index == 1)
            performBulkAction(BulkEmailAction::spam);
        return;
    case Alert::DeleteConfirm:
        if (index == 1)
            performBulkAction(BulkEmailAction::delete_);
        return;
    case Alert::ReassessConfirm:
        if (index == 1)
            startReassessment();
        return;
    case Alert::ArchiveTaskConfirm:
        answerArchiveTaskConfirm(index);
        return;
    case Alert::BulkArchiveTaskConfirm:
        answerBulkArchiveTaskConfirm(index);
        return;
    case Alert::PreAuth:
        answerPreAuth(index);
        return;
    }
}

void EmailListViewModel::answerArchiveTaskConfirm(int index)
{
    const std::optional<Email> pending = m_emailPendingArchive;
    m_emailPendingArchive.reset();
    m_taskForPendingArchive.reset();
    if (pending && index > 0)
        performArchiveSingleEmail(*pending, index == 1);
}

void EmailListViewModel::answerBulkArchiveTaskConfirm(int index)
{
    if (index == 2)
        m_keepTaskAfterArchive = false;
    if (index > 0)
        performBulkAction(BulkEmailAction::archive);
    // The action took its own copy of the choice; whether it runs, waits or
    // is dropped, the next one starts from "keep".
    m_keepTaskAfterArchive = true;
    m_bulkArchiveTaskCount = 0;
    m_bulkArchiveTaskBreakdown.clear();
}

void EmailListViewModel::answerPreAuth(int index)
{
    if (index == 0) {
        m_currentPreAuthIndex = 0;
        m_isAuthenticating = true;
        Q_EMIT busyChanged();
        authenticateNextAccount();
        return;
    }
    dropPendingBulkAction();
}

QString EmailListViewModel::authenticatingText() const
{
    return u"Authenticating account %1 of %2..."_s.arg(m_currentPreAuthIndex + 1)
        .arg(m_accountsRequiringPreAuth.size());
}

QString EmailListViewModel::authenticatingAddress() const
{
    if (m_currentPreAuthIndex < m_accountsRequiringPreAuth.size())
        return m_accountsRequiringPreAuth.at(m_currentPreAuthIndex).email;
    return {};
}

QString EmailListViewModel::reassessmentText() const
{
    const auto& progress = m_parts.processing.reassessmentProgress();
    if (m_parts.processing.emailsBeingReassessed().isEmpty() || !progress)
        return {};
    return u"AI: %1/%2"_s.arg(progress->current).arg(progress->total);
}

QString EmailListViewModel::reassessmentTooltip() const
{
    return m_parts.processing.reassessmentMessage();
}

void EmailListViewModel::showAlert(Alert alert)
{
    m_alert = alert;
    Q_EMIT alertChanged();
}

void EmailListViewModel::showError(std::optional<BulkEmailAction> action, const QString& text)
{
    m_failedAction = action;
    m_errorAlert = text;
    showAlert(Alert::Error);
}

void EmailListViewModel::setPerformingAction(bool performing)
{
    m_isPerformingAction = performing;
    Q_EMIT busyChanged();
}

int EmailListViewModel::reassessingInSelection() const
{
    const QSet<EmailKey>& busy = m_parts.processing.emailsBeingReassessed();
    int count = 0;
    for (const EmailKey& key : visibleSelection())
        count += busy.contains(key) ? 1 : 0;
    return count;
}

// --- Bulk bar

void EmailListViewModel::markReadSelected()
{
    performBulkAction(BulkEmailAction::markRead);
}

void EmailListViewModel::archiveSelected()
{
    const QList<Email> selected = selectedEmailsInListOrder();
    if (selected.isEmpty())
        return;
    const TaskArchiveHelpers::TaskBreakdown breakdown =
        TaskArchiveHelpers::getTaskBreakdown(selected, m_parts.tasks.tasks());
    if (breakdown.count == 0) {
        showAlert(Alert::ArchiveConfirm);
        return;
    }
    m_bulkArchiveTaskCount = breakdown.count;
    m_bulkArchiveTaskBreakdown = breakdown.breakdown;
    m_keepTaskAfterArchive = true;
    showAlert(Alert::BulkArchiveTaskConfirm);
}

void EmailListViewModel::requestSpam()
{
    showAlert(Alert::SpamConfirm);
}

void EmailListViewModel::requestDelete()
{
    showAlert(Alert::DeleteConfirm);
}

void EmailListViewModel::requestReassess()
{
    showAlert(Alert::ReassessConfirm);
}

QVariantList EmailListViewModel::categoryEntries() const
{
    return EmailActionBar::categoryEntries(m_parts.preferences.categories());
}

void EmailListViewModel::bulkRecategorize(const QString& category)
{
    // Each message takes the one manual recategorisation road, so its stored
    // row changes with it and its task follows the "Tasks" category.
    int count = 0;
    for (const Email& email : selectedEmailsInListOrder()) {
        if (m_parts.mail.indexOf(email.id, email.providerAccountId) < 0)
            continue;
        m_services.actions.moveToCategory(email, category);
        ++count;
    }
    if (count > 0)
        AppLogger::ui().info(u"Batch recategorized %1 emails to '%2' [MANUAL CORRECTIONS]"_s, count, category);
    clearAllSelectionState();
}

void EmailListViewModel::startReassessment()
{
    const int queued = m_services.reassessment.startBackgroundReassessment(visibleSelection());
    if (queued > 0)
        AppLogger::ui().info(u"Started background AI reassessment for %1 emails"_s, queued);
    clearAllSelectionState();
}

// --- Single message actions

bool EmailListViewModel::hasTask(const QString& id, const QString& accountId) const
{
    return m_parts.tasks.hasTaskFor(keyOf(id, accountId));
}

void EmailListViewModel::archiveSingleEmail(const QString& id, const QString& accountId)
{
    const std::optional<Email> email = emailOf(keyOf(id, accountId));
    if (!email)
        return;
    if (const std::optional<EmailTask> task = m_services.actions.activeTaskOf(*email)) {
        m_emailPendingArchive = email;
        m_taskForPendingArchive = task;
        m_keepTaskAfterArchive = true;
        showAlert(Alert::ArchiveTaskConfirm);
        return;
    }
    performArchiveSingleEmail(*email, false);
}

void EmailListViewModel::performArchiveSingleEmail(const Email& email, bool keepTask)
{
    if (m_isPerformingAction)
        return;
    setPerformingAction(true);
    (void)runArchiveSingleEmail(email, keepTask);
}

QCoro::Task<void> EmailListViewModel::runArchiveSingleEmail(Email email, bool keepTask)
{
    const QPointer<EmailListViewModel> self(this);
    QCoro::Task<std::optional<MessageActions::Failure>> archiving =
        m_services.actions.archive(email, keepTask, u"email"_s);
    const std::optional<MessageActions::Failure> failure = co_await archiving;
    if (!self)
        co_return;
    setPerformingAction(false);
    if (!failure) {
        Q_EMIT removeEmailsRequested({email.id});
    } else if (failure->kind == MessageActions::Failure::Kind::noAccount) {
        // Saying nothing would leave the user pressing Archive again and again.
        showError(BulkEmailAction::archive, u"Failed to archive email: its account is no longer connected."_s);
    } else if (const auto text =
                   m_services.actions.reportFailure(*failure, u"Failed to archive email: "_s + failure->description)) {
        showError(BulkEmailAction::archive, *text);
    }
    Q_EMIT actionFinished();
}

void EmailListViewModel::toggleReadStatus(const QString& id, const QString& accountId)
{
    if (const std::optional<Email> email = emailOf(keyOf(id, accountId)))
        (void)runToggleRead(*email);
}

QCoro::Task<void> EmailListViewModel::runToggleRead(Email email)
{
    const QPointer<EmailListViewModel> self(this);
    QCoro::Task<std::optional<MessageActions::Failure>> toggling = m_services.actions.toggleRead(email);
    const std::optional<MessageActions::Failure> failure = co_await toggling;
    if (!self || !failure)
        co_return;
    const BulkEmailAction action = email.isRead ? BulkEmailAction::markUnread : BulkEmailAction::markRead;
    if (const auto text = m_services.actions.reportFailure(*failure, u"Failed to update read status"_s))
        showError(action, *text);
}

void EmailListViewModel::createTask(const QString& id, const QString& accountId)
{
    const std::optional<Email> email = emailOf(keyOf(id, accountId));
    if (!email)
        return;
    // The alert is about the task, not about an earlier failed action.
    if (const std::optional<QString> failure = m_services.actions.createTask(*email, u"email"_s))
        showError(std::nullopt, u"Failed to create task: "_s + *failure);
}

QVariantMap EmailListViewModel::cardDetails(const QString& id, const QString& accountId) const
{
    const EmailKey key = keyOf(id, accountId);
    const std::optional<Email> email = emailOf(key);
    if (!email)
        return {};
    const auto chip = [](const QString& symbol, const QString& text, const QColor& color, bool isCount = false) {
        return QVariantMap{{u"symbol"_s, symbol}, {u"text"_s, text}, {u"color"_s, color}, {u"isCount"_s, isCount}};
    };
    const auto named = [](NamedColor name) {
        const Color value = colorValue(name);
        return QColor::fromRgbF(float(value.red), float(value.green), float(value.blue), float(value.opacity));
    };
    QVariantList chips;
    for (SecondaryLabel label : email->secondaryLabels)
        chips.append(chip(icon(label), enumDisplayName(label), named(color(label))));
    for (const CustomLabel& label : m_parts.preferences.customLabels()) {
        if (!email->customLabelIds.contains(label.id))
            continue;
        const Color value = label.color.color();
        chips.append(
            chip(label.icon, label.name,
                 QColor::fromRgbF(float(value.red), float(value.green), float(value.blue), float(value.opacity))));
    }
    const auto summary = m_parts.mail.conversationSummaryCache().constFind(key);
    if (summary != m_parts.mail.conversationSummaryCache().cend()) {
        if (summary->hasUserReply)
            chips.append(chip(u"arrowshape.turn.up.left.fill"_s, u"Replied"_s, named(NamedColor::blue)));
        if (summary->hasNewReply)
            chips.append(chip(u"envelope.badge"_s, u"New reply"_s, named(NamedColor::green)));
        if (summary->hasForward)
            chips.append(chip(u"arrowshape.turn.up.right.fill"_s, u"Fwd"_s, named(NamedColor::purple)));
        if (summary->messageCount >= 2)
            chips.append(chip(u"bubble.left.and.bubble.right"_s, QString::number(summary->messageCount),
                              named(NamedColor::gray), true));
    }
    QString accountTag;
    if (m_parts.accounts.accounts().size() >= 2) {
        if (const auto account = m_parts.accounts.account(email->providerAccountId))
            accountTag = account->provider == EmailProvider::gmail ? u"Gmail"_s : u"O365"_s;
    }
    return {{u"categoryColor"_s, email->category ? m_categoryColors.colorOf(*email->category) : QColor()},
            {u"chips"_s, chips},
            {u"accountTag"_s, accountTag},
            {u"isReassessing"_s, m_parts.processing.emailsBeingReassessed().contains(key)},
            {u"hasTask"_s, m_parts.tasks.hasTaskFor(key)}};
}

// --- Bulk road

void EmailListViewModel::performBulkAction(BulkEmailAction action)
{
    const QList<Email> emails = selectedEmailsInListOrder();
    if (emails.isEmpty())
        return;
    const QList<EmailAccount> accounts = m_services.preflight.accountsRequiringAuthForBulkOperation(emails);
    const bool keepTasks = m_keepTaskAfterArchive;
    if (accounts.isEmpty()) {
        executeBulkAction(action, emails, keepTasks);
        return;
    }
    AppLogger::ui().info(u"Pre-flight auth check: %1 account(s) need token refresh before %2"_s, accounts.size(),
                         enumToString(action));
    (void)runPreflight(action, emails, accounts, keepTasks);
}

QCoro::Task<void> EmailListViewModel::runPreflight(BulkEmailAction action, QList<Email> emails,
                                                   QList<EmailAccount> accounts, bool keepTasks)
{
    const QPointer<EmailListViewModel> self(this);
    const PreflightTokenRefresh::Outcome outcome =
        co_await m_services.preflight.refreshTokensForAccounts(std::move(accounts));
    if (!self)
        co_return;
    if (!outcome.offline.isEmpty()) {
        // Signing in cannot help without a network; the tokens stay as they are.
        AppLogger::ui().info(u"Pre-flight: %1 account(s) could not be refreshed without a network"_s,
                             outcome.offline.size());
        showError(action, MessageActions::networkErrorText.toString());
        co_return;
    }
    if (outcome.needingSignIn.isEmpty()) {
        AppLogger::ui().info(u"Pre-flight token refresh succeeded for all accounts, proceeding with %1"_s,
                             enumToString(action));
        executeBulkAction(action, emails, keepTasks);
        co_return;
    }
    AppLogger::ui().info(u"Pre-flight: %1 account(s) still need interactive re-auth after refresh attempt"_s,
                         outcome.needingSignIn.size());
    m_pendingBulkAction = action;
    m_pendingBulkEmails = emails;
    m_pendingKeepTasks = keepTasks;
    m_accountsRequiringPreAuth = outcome.needingSignIn;
    showAlert(Alert::PreAuth);
}

void EmailListViewModel::dropPendingBulkAction()
{
    m_pendingBulkAction.reset();
    m_pendingBulkEmails.clear();
    m_accountsRequiringPreAuth.clear();
    m_currentPreAuthIndex = 0;
    m_pendingKeepTasks = true;
    Q_EMIT busyChanged();
}

void EmailListViewModel::authenticateNextAccount()
{
    const qsizetype count = m_accountsRequiringPreAuth.size();
    if (m_currentPreAuthIndex < count) {
        const EmailAccount account = m_accountsRequiringPreAuth.at(m_currentPreAuthIndex);
        AppLogger::ui().info(u"Pre-auth: authenticating account %1/%2: %3"_s, m_currentPreAuthIndex + 1, count,
                             account.email);
        Q_EMIT busyChanged();
        (void)runSignIn(account);
        return;
    }
    m_isAuthenticating = false;
    if (m_pendingBulkAction) {
        AppLogger::ui().info(u"Pre-auth complete, executing bulk %1 for %2 emails"_s,
                             enumToString(*m_pendingBulkAction), m_pendingBulkEmails.size());
        const BulkEmailAction action = *m_pendingBulkAction;
        const QList<Email> emails = m_pendingBulkEmails;
        m_pendingBulkAction.reset();
        executeBulkAction(action, emails, m_pendingKeepTasks);
    }
    dropPendingBulkAction();
}

QCoro::Task<void> EmailListViewModel::runSignIn(EmailAccount account)
{
    const QPointer<EmailListViewModel> self(this);
    std::optional<EmailAccount> signedIn;
    QString failure;
    try {
        signedIn = co_await m_services.reauthentication.reauthenticateAccount(account);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (!self)
        co_return;
    if (signedIn) {
        AppLogger::ui().info(u"Pre-auth successful for: %1"_s, signedIn->email);
        ++m_currentPreAuthIndex;
        authenticateNextAccount();
        co_return;
    }
    AppLogger::ui().error(u"Pre-auth failed for %1: %2"_s, account.email, failure);
    m_isAuthenticating = false;
    showError(m_pendingBulkAction,
              u"Authentication failed for "_s + account.email + u": "_s + failure + u". Bulk action cancelled."_s);
    dropPendingBulkAction();
}

void EmailListViewModel::executeBulkAction(BulkEmailAction action, const QList<Email>& emails, bool keepTasks)
{
    if (m_isPerformingAction)
        return;
    setPerformingAction(true);
    (void)runBulkAction(action, emails, keepTasks);
}

QCoro::Task<void> EmailListViewModel::runBulkAction(BulkEmailAction action, QList<Email> emails, bool keepTasks)
{
    const QPointer<EmailListViewModel> self(this);
    QCoro::Task<MessageActions::Run> running = m_services.actions.runBulk(action, emails, keepTasks);
    const MessageActions::Run run = co_await running;
    if (!self)
        co_return;
    handleBulkResult(action, emails, keepTasks, run.result, run.outcome);
}

void EmailListViewModel::handleBulkResult(BulkEmailAction action, const QList<Email>& emails, bool keepTasks,
                                          const BulkActionResult& result, const BulkResultHandler::Outcome& outcome)
{
    setPerformingAction(false);
    const QString word = enumToString(action);
    const qsizetype succeeded = outcome.succeeded.size();
    if (succeeded > 0 && BulkResultHandler::removesFromInbox(action)) {
        if (action == BulkEmailAction::archive && keepTasks)
            AppLogger::ui().info(u"Archived %1 emails but kept %2 associated tasks"_s, succeeded, outcome.keptTasks);
        for (const QString& failure : outcome.taskCleanupFailures)
            AppLogger::ui().error(u"Failed to clean up task for %1d email: %2"_s, word, failure);
        for (const QString& failure : outcome.storeFailures)
            AppLogger::ui().debug(u"Could not delete email from database (may not exist): %1"_s, failure);
        QStringList removed;
        for (const Email& email : outcome.succeeded)
            removed.append(email.id);
        Q_EMIT removeEmailsRequested(removed);
        AppLogger::ui().info(u"Removed %1 successfully %2d emails from UI"_s, succeeded, pub(word));
    } else if (!outcome.readStateFailure.isEmpty()) {
        AppLogger::ui().debug(u"Could not store the read state: %1"_s, outcome.readStateFailure);
    }
    if (result.failedEmailIds.isEmpty()) {
        AppLogger::ui().info(u"Bulk %1 completed for %2 emails"_s, pub(word), succeeded);
    } else {
        AppLogger::ui().error(u"Bulk %1: %2 succeeded, %3 failed"_s, pub(word), succeeded,
                              result.failedEmailIds.size());
        const QSet<QString> failed(result.failedEmailIds.cbegin(), result.failedEmailIds.cend());
        if (!outcome.promptedForSignIn && !outcome.heldForResume) {
            showError(action, result.networkError
                                  ? MessageActions::networkErrorText.toString()
                                  : u"Failed to %1 %2 of %3 emails"_s.arg(word).arg(failed.size()).arg(emails.size()));
        }
    }
    m_keepTaskAfterArchive = true;
    clearAllSelectionState();
    Q_EMIT actionFinished();
}

} // namespace qm
