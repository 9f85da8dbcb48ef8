/*
 * Joins the row model, selection, card details and actions of one message list for its view.
 * Clicks and keys arrive as id and account strings, become an EmailKey, change m_selection and are
 * published through selectionUpdated, which also follows the focus. New messages go to m_model,
 * whose emailsReplaced signal prunes the selection before emailsChanged goes out. Changes in the
 * application state make the cards look up their details again. Two kinds of position occur and
 * must not be mixed: indexOf counts in emails(), while rowOf counts in the rows shown after search
 * and sort.
 */
#include "ui/emaillist/EmailListViewModel.h"

#include "app/AppContext.h"
#include "core/CountText.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"
#include "ui/emaillist/EmailActionBar.h"
#include "ui/state/UiContext.h"

#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

namespace qm {

// Each state object is dereferenced here, so all five must exist before a view model is built from
// the context.
EmailListViewModel::Parts EmailListViewModel::partsOf(const AppContext& context)
{
    AppState& state = context.appState();
    return {*state.mail(), *state.accounts(), *state.processing(), *state.tasks(), *state.preferences()};
}

EmailListViewModel::Services EmailListViewModel::servicesOf(const AppContext& context)
{
    // The empty last member leaves the clock unset, which makes EmailListSelection fall back to
    // its own monotonicSeconds.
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

// Members are initialised in the order the class declares them, not the order written here.
// m_parts and m_services must stay first, as the later members are built from them. The callbacks
// given to m_actions read m_model and m_selection, so those are declared before it and outlive it
// on destruction.
EmailListViewModel::EmailListViewModel(Parts parts, Services services, QObject* parent)
    : EmailCardHost(parent)
    , m_parts(parts)
    , m_services(std::move(services))
    , m_selection(m_services.clock)
    , m_cardDetails(m_parts.mail, m_parts.accounts, m_parts.processing, m_parts.tasks, m_parts.preferences)
    , m_actions({m_parts.mail, m_parts.processing, m_parts.tasks, m_services.actions, m_services.reassessment,
                 m_services.preflight, m_services.reauthentication},
                {[this] { return selectedEmailsInListOrder(); }, [this] { return visibleSelection(); },
                 [this](const EmailKey& key) { return emailOf(key); }, [this] { clearAllSelectionState(); }})
{
    connect(&m_actions, &EmailListActions::alertChanged, this, &EmailListViewModel::alertChanged);
    connect(&m_actions, &EmailListActions::busyChanged, this, &EmailListViewModel::busyChanged);
    connect(&m_actions, &EmailListActions::actionFinished, this, &EmailListViewModel::actionFinished);
    // The row depends on both the focused key and the arrangement of the rows, so either change
    // announces it.
    connect(this, &EmailCardHost::selectionChanged, this, &EmailListViewModel::focusedRowChanged);
    connect(&m_model, &EmailListModel::rowsRearranged, this, &EmailListViewModel::focusedRowChanged);
    connect(&m_model, &EmailListModel::countChanged, this, &EmailListViewModel::countTextChanged);
    // Pruning comes first, so that whoever reacts to emailsChanged no longer finds removed
    // messages in the selection.
    connect(&m_model, &EmailListModel::emailsReplaced, this, [this] {
        pruneSelection();
        Q_EMIT emailsChanged();
    });
    connect(&m_parts.processing, &ProcessingState::emailsBeingReassessedChanged, this,
            &EmailListViewModel::reassessmentChanged);
    connect(&m_parts.processing, &ProcessingState::reassessmentProgressChanged, this,
            &EmailListViewModel::reassessmentChanged);
    connect(&m_parts.processing, &ProcessingState::reassessmentMessageChanged, this,
            &EmailListViewModel::reassessmentChanged);
    const auto decorate = [this] { publishDecoration(); };
    // A message changed in place keeps its card: what the card shows beside
    // its rows (labels, category colour) is looked up anew once per list.
    connect(&m_model, &EmailListModel::listTaken, this, decorate);
    connect(&m_parts.tasks, &TaskState::tasksChanged, this, decorate);
    connect(&m_parts.processing, &ProcessingState::emailsBeingReassessedChanged, this, decorate);
    connect(&m_parts.accounts, &AccountsState::accountsChanged, this, decorate);
    connect(&m_parts.preferences, &Preferences::customLabelsChanged, this, decorate);
    // The card details hear of the new categories before the cards are told to look up again.
    connect(&m_parts.preferences, &Preferences::categoriesChanged, this, [this] {
        m_cardDetails.categoriesChanged();
        publishDecoration();
    });
    connect(&m_parts.mail, &MailState::conversationSummaryCacheChanged, this, decorate);
}

EmailListViewModel::~EmailListViewModel() = default;

QVariant EmailListViewModel::emailsVariant() const
{
    return QVariant::fromValue(emails());
}

// Takes either a plain QList<Email> or an EmailList. A variant that converts to neither yields a
// default EmailList, as QVariant::value does on failure.
void EmailListViewModel::setEmailsVariant(const QVariant& emails)
{
    if (emails.metaType() == QMetaType::fromType<QList<Email>>())
        setEmails(emails.value<QList<Email>>());
    else
        setEmails(emails.value<EmailList>());
}

// Does not emit emailsChanged itself; that follows once the model reports emailsReplaced.
void EmailListViewModel::setEmails(EmailList emails)
{
    m_model.setEmailsInBackground(std::move(emails));
}

void EmailListViewModel::setContextKind(ContextKind kind)
{
    // std::exchange stores the new value and returns the old one, so setting the same value again
    // emits nothing. The setters below work the same way.
    if (std::exchange(m_contextKind, kind) != kind)
        Q_EMIT contextChanged();
}

void EmailListViewModel::setContextName(const QString& name)
{
    if (std::exchange(m_contextName, name) != name)
        Q_EMIT contextChanged();
}

void EmailListViewModel::setContextSymbol(const QString& symbol)
{
    if (std::exchange(m_contextSymbol, symbol) != symbol)
        Q_EMIT contextChanged();
}

void EmailListViewModel::setContextColor(const QColor& color)
{
    if (std::exchange(m_contextColor, color) != color)
        Q_EMIT contextChanged();
}

void EmailListViewModel::setIsQuickLookShowing(bool showing)
{
    if (std::exchange(m_isQuickLookShowing, showing) != showing)
        Q_EMIT isQuickLookShowingChanged();
}

void EmailListViewModel::setSearchText(const QString& text)
{
    if (text == searchText())
        return;
    // The selection is dropped before the rows are filtered, so no message selected under the old
    // text stays selected out of sight.
    clearAllSelectionState();
    m_model.setSearchText(text);
    Q_EMIT searchTextChanged();
    // Sent once the filter is set, so that readers of the selection and the focused row ask again
    // against the new rows.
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
    // Reached only by a value outside the enum. Leaving out a default case lets compilers warn
    // when a new kind is not handled.
    return {};
}

QColor EmailListViewModel::headerColor() const
{
    // A default QColor is invalid, which stands for no colour of its own.
    return m_contextKind == ContextKind::AllEmails ? QColor() : m_contextColor;
}

QString EmailListViewModel::countText() const
{
    // The qualifier is needed: inside the class, the plain name finds this member and hides the
    // free function.
    return qm::countText(m_model.rowCount(), u"email", u"emails");
}

// Leaves out selected messages that have no row: with three selected and one of them not shown,
// the result holds two, and so does selectionCount.
QList<EmailKey> EmailListViewModel::visibleSelection() const
{
    return m_selection.visibleSelection([this](const EmailKey& key) { return m_model.rowOf(key); });
}

QString EmailListViewModel::focusedId() const
{
    return m_selection.focused() ? m_selection.focused()->id : QString();
}

// Gives -1 both when nothing has the focus and when the focused message is not shown.
int EmailListViewModel::focusedRow() const
{
    return m_selection.focused() ? m_model.rowOf(*m_selection.focused()) : -1;
}

// The selection is cleared even if the order turns out to be the current one.
void EmailListViewModel::changeSortOrderSafely(EmailListModel::SortOrder order)
{
    clearAllSelectionState();
    // With this as the context object, the call is dropped if the view model is destroyed first.
    // The order is compared inside, when it is due to apply, so a second request for the same
    // order finds it already set and does nothing.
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
    // An empty optional equals no key, so without a focus this is false for every row.
    return m_selection.focused() == keyOf(id, accountId);
}

void EmailListViewModel::clearAllSelectionState()
{
    // Has to be a copy. focused() returns a reference to the live member, and through a reference
    // selectionUpdated would compare the new focus with itself and never see it move. The other
    // selection methods rely on the same copy.
    const auto before = m_selection.focused();
    m_selection.clearAll();
    selectionUpdated(before);
}

void EmailListViewModel::selectAll()
{
    const auto before = m_selection.focused();
    // Takes the visible keys only, so a search limits what gets selected.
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

// While Quick Look is showing and the focused message has a row, this sends the same request as
// the space key and keeps the selection. Otherwise it clears the selection, focus included.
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

// The focused message wins over the selection; a selected one is opened only if it is the single
// visible one and no focused message is shown.
void EmailListViewModel::returnPressed()
{
    auto target = focusedEmail();
    if (!target)
        target = soleSelectedEmail();
    if (target)
        Q_EMIT selectRequested(target->id, target->providerAccountId.toString(QUuid::WithoutBraces));
}

// One visible message takes the same path as a card's archive button, several take the bulk path,
// and none does nothing.
void EmailListViewModel::archiveShortcut()
{
    const QList<EmailKey> selected = visibleSelection();
    if (selected.size() == 1) {
        archiveSingleEmail(selected.constFirst().id,
                           selected.constFirst().providerAccountId.toString(QUuid::WithoutBraces));
    } else if (selected.size() > 1) {
        m_actions.archiveSelected();
    }
}

void EmailListViewModel::editLabelsShortcut()
{
    if (const auto email = soleSelectedEmail())
        Q_EMIT editLabelsRequested(email->id, email->providerAccountId.toString(QUuid::WithoutBraces));
}

void EmailListViewModel::deleteShortcut()
{
    // Only raises the confirmation; the deletion itself waits for the answer to the alert.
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
        // Several messages may differ in their read state, so they are all marked read instead of
        // each being toggled.
        m_actions.performBulkAction(BulkEmailAction::markRead);
    }
}

EmailKey EmailListViewModel::keyOf(const QString& id, const QString& accountId)
{
    // QUuid::fromString accepts the text with or without braces, so the brace-free ids sent in the
    // signals come back as the same key. Text it can't parse gives a null id.
    return {id, QUuid::fromString(accountId)};
}

// Finds a message whether or not it has a row, because the index refers to the full list.
std::optional<Email> EmailListViewModel::emailOf(const EmailKey& key) const
{
    const int index = m_model.indexOf(key);
    if (index < 0)
        return std::nullopt;
    return emails().at(index);
}

// Goes by row, so a focused message that is not shown counts as none and the keys that use it pass
// over it.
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

// Walks the whole list and not the rows, so the order is that of emails(), whatever sort the view
// shows.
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
    // Published before the focus signals, so their receivers already see the new selection.
    publishSelection();
    const auto& focused = m_selection.focused();
    // Moving the focus from row 3 to row 4 emits scrollToRow(4) and then focusMoved, while
    // toggling the message that already has the focus emits neither.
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
        // Asks for the index and not the row: a message that is still listed but not shown must
        // survive the pruning.
        if (m_model.indexOf(key) >= 0)
            remaining.insert(key);
    };
    for (const EmailKey& key : m_selection.selected())
        keepListed(key);
    // These three can name messages outside the selection, such as a focused one that was toggled
    // off. Unless they are added here, prune would take them for removed. The loop uses pointers
    // to avoid copying the optionals.
    for (const std::optional<EmailKey>* key :
         {&m_selection.lastSelected(), &m_selection.rangeAnchor(), &m_selection.focused()}) {
        if (*key)
            keepListed(**key);
    }
    m_selection.prune(remaining);
    // Pruning can clear the focus but never move it to another message, so there is nothing to
    // scroll to and selectionUpdated is not needed.
    publishSelection();
}

// --- What the actions and cards show

QString EmailListViewModel::reassessmentText() const
{
    const auto& progress = m_parts.processing.reassessmentProgress();
    // Needs both a running message and a known progress; 3 done of 12 then reads "AI: 3/12".
    if (m_parts.processing.emailsBeingReassessed().isEmpty() || !progress)
        return {};
    return u"AI: "_s + numberText(progress->current) + u'/' + numberText(progress->total);
}

QString EmailListViewModel::reassessmentTooltip() const
{
    return m_parts.processing.reassessmentMessage();
}

QVariantList EmailListViewModel::categoryEntries() const
{
    return EmailActionBar::categoryEntries(m_parts.preferences.categories());
}

bool EmailListViewModel::hasTask(const QString& id, const QString& accountId) const
{
    return m_parts.tasks.hasTaskFor(keyOf(id, accountId));
}

CardDetails EmailListViewModel::cardDetails(const QString& id, const QString& accountId) const
{
    const std::optional<Email> email = emailOf(keyOf(id, accountId));
    // A card may ask about a message that has left the list; it then gets default details.
    return email ? m_cardDetails.of(*email) : CardDetails();
}

} // namespace qm
