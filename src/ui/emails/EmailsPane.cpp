/*
 * Keeps the list of emails to show in step with mail, accounts, preferences and the sidebar
 * selection, and answers what the list's header displays. Change signals arm a timer; its tick
 * asks the shared filter maker whether the work may run now, and if so the list is computed, else
 * it waits for the maker's delivery. Two signals go out: paneChanged when the list is recomputed,
 * changed when the header texts may differ. The header getters hold no copy of their own and read
 * the state on each call. Edits made in the list are handed on to MessageActions.
 */
#include "ui/emails/EmailsPane.h"

#include "models/Color.h"
#include "models/CustomLabel.h"
#include "models/NamedColor.h"
#include "state/AppState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/EmailPaneFilter.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageActions.h"
#include "state/mail/PaneFilterMaker.h"
#include "state/settings/Preferences.h"
#include "ui/editors/ColorConversion.h"
#include "ui/emails/EmailsTabTexts.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Works for a type with these four members, each on the 0 to 1 scale that fromRgbF expects: red 1,
// green 0.5, blue 0, opacity 1 gives an opaque orange.
template <typename Rgba>
QColor toQColor(const Rgba& color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.opacity));
}

} // namespace

EmailsPane::EmailsPane(AppState& state, MessageActions& actions, PaneFilterMaker& filters, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_actions(actions)
    , m_filters(filters)
{
    m_paneRefresh.setSingleShot(true);
    // A zero interval fires once control is back in the event loop, so the slots of one burst of
    // signals have all run before the list is computed.
    m_paneRefresh.setInterval(0);
    connect(&m_paneRefresh, &QTimer::timeout, this, &EmailsPane::refreshWhenFiltered);
    // The callback goes straight to refreshPane, not through readyOrMake, so a delivery is used
    // instead of asking for another filter.
    filters.deliverTo(this, m_preparedPane, [this] { refreshPane(); });
    connectState();
    // Fills the list directly, so the first reader does not find it empty until a timer tick.
    refreshPane();
}

EmailsPane::~EmailsPane() = default;

void EmailsPane::connectState()
{
    MailState* mail = m_state->mail();
    AccountsState* accounts = m_state->accounts();
    Preferences* preferences = m_state->preferences();
    SelectionState* selection = m_state->selection();

    for (const auto signal : {&MailState::emailsChanged, &MailState::temporarilyExcludedEmailIdsChanged})
        connect(mail, signal, this, &EmailsPane::schedulePane);
    // An account change moves both the emails and the header's identity, hence the two connections
    // per signal.
    for (const auto signal : {&AccountsState::accountsChanged, &AccountsState::currentAccountChanged}) {
        connect(accounts, signal, this, &EmailsPane::schedulePane);
        connect(accounts, signal, this, &EmailsPane::changed);
    }
    connect(accounts, &AccountsState::currentAccountChanged, this, &EmailsPane::clearInactiveAccount);
    for (const auto signal : {&Preferences::categoriesChanged, &Preferences::customLabelsChanged,
                              &Preferences::hideNewslettersFromEmailsTabChanged})
        connect(preferences, signal, this, &EmailsPane::schedulePane);
    // A renamed, recoloured or removed label alters the header even when the emails stay the same.
    connect(preferences, &Preferences::customLabelsChanged, this, &EmailsPane::changed);
    for (const auto signal : {&SelectionState::selectedCategoryChanged, &SelectionState::emailSelectedLabelChanged}) {
        connect(selection, signal, this, &EmailsPane::schedulePane);
        connect(selection, signal, this, &EmailsPane::changed);
    }
}

void EmailsPane::schedulePane()
{
    // Starting a running timer only restarts it: five signals in one turn still give one timeout.
    m_paneRefresh.start();
}

void EmailsPane::refreshWhenFiltered()
{
    // On false nothing is lost: the old list stays up until the delivery set up in the constructor
    // calls refreshPane.
    if (m_filters.readyOrMake(m_preparedPane.get()))
        refreshPane();
}

void EmailsPane::refreshPane()
{
    // A tick still pending would only repeat the work done here.
    m_paneRefresh.stop();
    // The QPointer turns null once AppState is destroyed, and a late tick or delivery can still
    // arrive after that.
    if (!m_state)
        return;
    EmailPaneFilter::Inputs inputs = EmailPaneFilter::inputsOf(*m_state);
    const std::optional<EmailCategory>& category = m_state->selection()->selectedCategory();
    // Taken out of the member, so a prepared pane serves one refresh at most and cannot be picked
    // up again after a later change.
    const std::shared_ptr<const PreparedPaneFilter> prepared = std::exchange(m_preparedPane, nullptr);
    // The selection or the mail may have moved on while the pane was being prepared. A pane made
    // for one category is dropped if another is chosen by now, and the list is computed here from
    // the current inputs. These are moved from only in that other branch, after isFor has read
    // them.
    if (prepared && prepared->category == category && prepared->filter->isFor(inputs))
        m_paneEmails = prepared->paneEmails;
    else
        m_paneEmails = EmailPaneFilter(std::move(inputs)).paneEmails(category);
    // The list's own length: a hidden category such as "Newsletters" counts
    // what its list shows, not the zero of the sidebar.
    m_statusCategoryCount = m_state->selection()->selectedCategory() ? int(m_paneEmails.size()) : -1;
    Q_EMIT paneChanged();
}

// Drops a current account that is no longer active and saves the settings, so the choice does not
// come back with them. With no current account it returns at once, which also ends a repeat call
// caused by the clearing itself.
void EmailsPane::clearInactiveAccount()
{
    AccountsState& accounts = *m_state->accounts();
    const std::optional<EmailAccount>& current = accounts.currentAccount();
    if (!current || accounts.isAccountActive(current->id))
        return;
    accounts.setCurrentAccount(std::nullopt);
    m_state->saveSettings();
}

QString EmailsPane::listIdentity() const
{
    return EmailsTabTexts::listIdentity(m_state->accounts()->currentAccount(), m_state->selection()->selectedCategory(),
                                        m_state->selection()->emailSelectedLabel());
}

// Gives null for no label, a predefined one, or an id that is not among the preferences' labels.
// Callers read the pointer at once and do not keep it.
const CustomLabel* EmailsPane::shownCustomLabel() const
{
    const std::optional<EmailSelectedLabel>& label = m_state->selection()->emailSelectedLabel();
    if (!label || label->isPredefined())
        return nullptr;
    for (const CustomLabel& custom : m_state->preferences()->customLabels()) {
        if (custom.id == label->customLabelId())
            return &custom;
    }
    return nullptr;
}

// The order of the tests is the precedence: a category wins over a label. A selected custom label
// that no longer exists falls through to AllEmails, so the getters below never meet a null label
// in their CustomLabel case.
EmailsPane::ListContext EmailsPane::listContext() const
{
    const SelectionState& selection = *m_state->selection();
    if (selection.selectedCategory())
        return ListContext::Category;
    const std::optional<EmailSelectedLabel>& label = selection.emailSelectedLabel();
    if (label && label->isPredefined())
        return ListContext::PredefinedLabel;
    return shownCustomLabel() ? ListContext::CustomLabel : ListContext::AllEmails;
}

// Each case may dereference its optional because listContext has just found it set; a new case has
// to keep that pairing.
QString EmailsPane::listContextName() const
{
    const SelectionState& selection = *m_state->selection();
    switch (listContext()) {
    case ListContext::Category:
        return selection.selectedCategory()->name;
    case ListContext::PredefinedLabel:
        return enumDisplayName(*selection.emailSelectedLabel()->predefinedLabel());
    case ListContext::CustomLabel:
        return shownCustomLabel()->name;
    case ListContext::AllEmails:
        break;
    }
    return u"All Emails"_s;
}

// A category has no symbol of its own here and shares the tray with the full list.
QString EmailsPane::listContextSymbol() const
{
    switch (listContext()) {
    case ListContext::PredefinedLabel:
        return icon(*m_state->selection()->emailSelectedLabel()->predefinedLabel());
    case ListContext::CustomLabel:
        return shownCustomLabel()->icon;
    case ListContext::Category:
    case ListContext::AllEmails:
        break;
    }
    return u"tray.fill"_s;
}

QColor EmailsPane::listContextColor() const
{
    const SelectionState& selection = *m_state->selection();
    switch (listContext()) {
    case ListContext::Category:
        return ColorConversion::categoryColor(selection.selectedCategory()->colorHex);
    case ListContext::PredefinedLabel:
        return toQColor(colorValue(color(*selection.emailSelectedLabel()->predefinedLabel())));
    case ListContext::CustomLabel:
        return toQColor(shownCustomLabel()->color);
    case ListContext::AllEmails:
        break;
    }
    return toQColor(colorValue(NamedColor::blue));
}

void EmailsPane::recategorizeEmail(const Email& email, const QString& category)
{
    m_actions.moveToCategory(email, category);
}

void EmailsPane::recategorize(const QString& emailId, const QString& accountId, const QString& category)
{
    const MailState& mail = *m_state->mail();
    const qsizetype at = mail.indexOf(emailId, QUuid(accountId));
    // A message that has left the list meanwhile has no index, and the request is dropped.
    if (at >= 0)
        recategorizeEmail(mail.emails().at(at), category);
}

void EmailsPane::updateSecondaryLabels(const Email& email, const QList<SecondaryLabel>& labels,
                                       const QList<QUuid>& customLabelIds)
{
    m_actions.updateLabels(email.key(), labels, customLabelIds, {});
}

// Unlike recategorize, this builds the key from the texts without looking the message up. QUuid
// turns malformed text into a null id.
void EmailsPane::updateLabels(const QString& emailId, const QString& accountId, const QStringList& labels,
                              const QStringList& customLabelIds)
{
    m_actions.updateLabels({emailId, QUuid(accountId)}, labels, customLabelIds, {});
}

} // namespace qm
