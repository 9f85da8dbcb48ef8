#include "state/mail/EmailPaneFilter.h"

#include "state/AppState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailSelectors.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"

#include <QSet>

#include <algorithm>

namespace qm {

namespace {

bool isNewsletter(const Email& email)
{
    return email.category == MailSelectors::newslettersCategoryName();
}

// Up to this many messages a filter is made at once on the main thread.
constexpr qsizetype madeAtOnce = 2000;

} // namespace

EmailPaneFilter::Inputs EmailPaneFilter::inputsOf(const AppState& state)
{
    Inputs inputs;
    inputs.selectors.accounts = state.accounts()->accounts();
    inputs.selectors.emails = state.mail()->emails();
    inputs.selectors.categories = state.preferences()->categories();
    inputs.selectors.temporarilyExcludedEmailIds = state.mail()->temporarilyExcludedEmailIds();
    inputs.currentAccount = state.accounts()->currentAccount();
    inputs.selectedLabel = state.selection()->emailSelectedLabel();
    inputs.customLabels = state.preferences()->customLabels();
    inputs.hideNewsletters = state.preferences()->hideNewslettersFromEmailsTab();
    return inputs;
}

EmailPaneFilter::EmailPaneFilter(const AppState& state)
    : EmailPaneFilter(inputsOf(state))
{
}

EmailPaneFilter::EmailPaneFilter(Inputs inputs)
    : m_inputs(std::move(inputs))
{
    for (const EmailAccount& account : std::as_const(m_inputs.selectors.accounts))
        m_activeAccountIds.insert(account.id);
    for (const EmailCategory& category : std::as_const(m_inputs.selectors.categories))
        m_categoryNames.insert(category.name);
    if (m_inputs.currentAccount && m_activeAccountIds.contains(m_inputs.currentAccount->id))
        m_onlyAccount = m_inputs.currentAccount->id;

    m_base = filtered(std::nullopt);
    const EmailList& emails = m_inputs.selectors.emails;
    QHash<QString, int> byGroup;
    for (const qsizetype at : std::as_const(m_base)) {
        const Email& email = emails.at(at);
        for (const SecondaryLabel label : email.secondaryLabels)
            ++m_predefinedLabelCounts[int(label)];
        for (const QUuid& id : email.customLabelIds)
            ++m_customLabelCounts[id];
        if (!hasSelectedLabel(email))
            continue;
        m_labelFiltered.append(at);
        ++byGroup[MailSelectors::categoryGroup(email)];
    }
    m_categoryCounts = MailSelectors::countsByCategory(byGroup, m_inputs.selectors.categories, m_categoryNames);
    for (const Email& email : emails) {
        for (const SecondaryLabel label : email.secondaryLabels)
            m_usedPredefinedLabels.insert(int(label));
        for (const QUuid& id : email.customLabelIds)
            m_usedCustomLabels.insert(id);
    }
}

bool EmailPaneFilter::areSame(const Inputs& a, const Inputs& b)
{
    const MailSelectorInputs& mine = a.selectors;
    const MailSelectorInputs& theirs = b.selectors;
    return mine.emails.isSameListAs(theirs.emails) && mine.accounts == theirs.accounts
           && mine.categories == theirs.categories
           && mine.temporarilyExcludedEmailIds == theirs.temporarilyExcludedEmailIds
           && a.currentAccount == b.currentAccount && a.selectedLabel == b.selectedLabel
           && a.customLabels == b.customLabels && a.hideNewsletters == b.hideNewsletters;
}

bool EmailPaneFilter::isLarge(const Inputs& inputs)
{
    return inputs.selectors.emails.size() > madeAtOnce;
}

// The rules of the state's pane list: displayable mail of the listed accounts
// without the excluded ids and the sent mail that left the inbox, narrowed to
// the chosen account; then the category; newsletters hidden except in their
// own category.
EmailPaneFilter::Positions EmailPaneFilter::filtered(const std::optional<EmailCategory>& category) const
{
    const EmailList& emails = m_inputs.selectors.emails;
    const QSet<EmailKey>& excluded = m_inputs.selectors.temporarilyExcludedEmailIds;
    const bool hideNewsletters = m_inputs.hideNewsletters
                                 && !(category && category->name == MailSelectors::newslettersCategoryName());
    Positions kept;
    kept.reserve(emails.size());
    for (qsizetype at = 0; at < emails.size(); ++at) {
        const Email& email = emails.at(at);
        if (!MailSelectors::isShownInInbox(email) || !m_activeAccountIds.contains(email.providerAccountId))
            continue;
        if (m_onlyAccount && email.providerAccountId != *m_onlyAccount)
            continue;
        if (!excluded.isEmpty() && excluded.contains(email.key()))
            continue;
        if (category && !belongsTo(email, *category))
            continue;
        if (hideNewsletters && isNewsletter(email))
            continue;
        kept.append(at);
    }
    return kept;
}

bool EmailPaneFilter::belongsTo(const Email& email, const EmailCategory& category) const
{
    if (category.name == MailSelectors::otherCategoryName())
        return MailSelectors::isOtherBucketName(MailSelectors::categoryGroup(email), m_categoryNames);
    return email.category == category.name;
}

bool EmailPaneFilter::hasSelectedLabel(const Email& email) const
{
    if (!m_inputs.selectedLabel)
        return true;
    if (const std::optional<SecondaryLabel> predefined = m_inputs.selectedLabel->predefinedLabel())
        return email.secondaryLabels.contains(*predefined);
    return email.customLabelIds.contains(*m_inputs.selectedLabel->customLabelId());
}

EmailList EmailPaneFilter::emailsAt(const Positions& positions) const
{
    EmailList emails;
    emails.reserve(positions.size());
    for (const qsizetype at : positions)
        emails.append(m_inputs.selectors.emails.shared(at));
    return emails;
}

EmailList EmailPaneFilter::paneEmails(const std::optional<EmailCategory>& category) const
{
    if (!category)
        return emailsAt(m_labelFiltered);
    Positions positions = filtered(category);
    positions.removeIf([this](qsizetype at) { return !hasSelectedLabel(m_inputs.selectors.emails.at(at)); });
    return emailsAt(positions);
}

QList<SecondaryLabel> EmailPaneFilter::usedPredefinedLabels() const
{
    QList<SecondaryLabel> labels;
    for (const SecondaryLabel label : allCases<SecondaryLabel>()) {
        if (m_usedPredefinedLabels.contains(int(label)))
            labels.append(label);
    }
    std::stable_sort(labels.begin(), labels.end(),
                     [](SecondaryLabel a, SecondaryLabel b) { return enumDisplayName(a) < enumDisplayName(b); });
    return labels;
}

QList<CustomLabel> EmailPaneFilter::usedCustomLabels() const
{
    QList<CustomLabel> labels;
    for (const CustomLabel& label : m_inputs.customLabels) {
        if (m_usedCustomLabels.contains(label.id))
            labels.append(label);
    }
    // Plain code-unit order of the composed forms: case-sensitive, so every
    // capital sorts before every lower-case letter.
    std::stable_sort(labels.begin(), labels.end(), [](const CustomLabel& a, const CustomLabel& b) {
        return a.name.normalized(QString::NormalizationForm_C) < b.name.normalized(QString::NormalizationForm_C);
    });
    return labels;
}

int EmailPaneFilter::count(SecondaryLabel label) const
{
    return m_predefinedLabelCounts.value(int(label));
}

int EmailPaneFilter::count(const QUuid& customLabelId) const
{
    return m_customLabelCounts.value(customLabelId);
}

} // namespace qm
