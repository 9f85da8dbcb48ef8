/*
 * Derives the pane's message lists, category counts and label counts from one set of inputs. The
 * constructor works in stages: account, exclusions and newsletters give the base list, the
 * selected label narrows it, and the category counts are taken from the narrowed list while the
 * label counts come from the base. paneEmails repeats the filtering for a single category, and the
 * used-label lists read the stored mail directly. Nothing is updated afterwards, so a change of
 * state needs a new filter.
 */
#include "ui/emails/EmailPaneFilter.h"

#include "state/AccountsState.h"
#include "state/AppState.h"
#include "state/MailSelectors.h"
#include "state/MailState.h"
#include "state/Preferences.h"
#include "state/SelectionState.h"

#include <QSet>

#include <algorithm>

namespace qm {

namespace {

bool isNewsletter(const Email& email)
{
    return email.category == MailSelectors::newslettersCategoryName();
}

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
    // Built from the member, because the `inputs` parameter has already been moved from.
    const MailSelectors selectors(m_inputs.selectors);
    // No category is passed, so mail of all categories stays in the base list.
    m_baseEmails = withoutHiddenNewsletters(selectors.filteredEmails(selectors.displayableEmails(),
                                                                     m_inputs.currentAccount, std::nullopt,
                                                                     m_inputs.selectors.temporarilyExcludedEmailIds));
    m_labelFilteredEmails = withSelectedLabel(m_baseEmails);
    m_categoryCounts = selectors.categoryCounts(m_labelFilteredEmails);
    // A message counts once under each label it carries, so the label counts can add up to more
    // than the number of messages.
    for (const Email& email : std::as_const(m_baseEmails)) {
        for (const SecondaryLabel label : email.secondaryLabels)
            ++m_predefinedLabelCounts[int(label)];
        for (const QUuid& id : email.customLabelIds)
            ++m_customLabelCounts[id];
    }
}

QList<Email> EmailPaneFilter::withoutHiddenNewsletters(QList<Email> emails) const
{
    if (m_inputs.hideNewsletters)
        emails.removeIf(isNewsletter);
    return emails;
}

QList<Email> EmailPaneFilter::withSelectedLabel(const QList<Email>& emails) const
{
    if (!m_inputs.selectedLabel)
        return emails;
    // The selected label must hold one of the two kinds: `custom` is dereferenced without a check
    // whenever there is no predefined label.
    const std::optional<SecondaryLabel> predefined = m_inputs.selectedLabel->predefinedLabel();
    const std::optional<QUuid> custom = m_inputs.selectedLabel->customLabelId();
    QList<Email> kept;
    for (const Email& email : emails) {
        if (predefined ? email.secondaryLabels.contains(*predefined) : email.customLabelIds.contains(*custom))
            kept.append(email);
    }
    return kept;
}

QList<Email> EmailPaneFilter::paneEmails(const std::optional<EmailCategory>& category) const
{
    if (!category)
        return m_labelFilteredEmails;
    // Starts again from the displayable mail instead of narrowing m_baseEmails, which has already
    // lost its newsletters when they are hidden. The Newsletters category would otherwise come out
    // empty.
    const MailSelectors selectors(m_inputs.selectors);
    QList<Email> emails = selectors.filteredEmails(selectors.displayableEmails(), m_inputs.currentAccount, category,
                                                   m_inputs.selectors.temporarilyExcludedEmailIds);
    // Other categories still go through the newsletter filter. The selected label then applies to
    // both cases, as it does for all mail.
    if (category->name != MailSelectors::newslettersCategoryName())
        emails = withoutHiddenNewsletters(std::move(emails));
    return withSelectedLabel(emails);
}

QList<SecondaryLabel> EmailPaneFilter::usedPredefinedLabels() const
{
    QSet<int> used;
    for (const Email& email : m_inputs.selectors.emails) {
        for (const SecondaryLabel label : email.secondaryLabels)
            used.insert(int(label));
    }
    // Going through the enum's cases lists each used label once and in a fixed order, which the
    // stable sort keeps for equal display names. The order of the set would not be repeatable.
    QList<SecondaryLabel> labels;
    for (const SecondaryLabel label : allCases<SecondaryLabel>()) {
        if (used.contains(int(label)))
            labels.append(label);
    }
    std::stable_sort(labels.begin(), labels.end(),
                     [](SecondaryLabel a, SecondaryLabel b) { return enumDisplayName(a) < enumDisplayName(b); });
    return labels;
}

QList<CustomLabel> EmailPaneFilter::usedCustomLabels() const
{
    QSet<QUuid> used;
    for (const Email& email : m_inputs.selectors.emails) {
        for (const QUuid& id : email.customLabelIds)
            used.insert(id);
    }
    QList<CustomLabel> labels;
    // Starts from the defined labels, so an id that a message still carries without a matching
    // definition is left out.
    for (const CustomLabel& label : m_inputs.customLabels) {
        if (used.contains(label.id))
            labels.append(label);
    }
    // Plain code-unit order of the composed forms: case-sensitive, so every
    // capital sorts before every lower-case letter.
    std::stable_sort(labels.begin(), labels.end(), [](const CustomLabel& a, const CustomLabel& b) {
        // Composing first makes an accented letter sort the same whether it is stored as one
        // character or as a letter plus a combining mark.
        return a.name.normalized(QString::NormalizationForm_C) < b.name.normalized(QString::NormalizationForm_C);
    });
    return labels;
}

int EmailPaneFilter::count(SecondaryLabel label) const
{
    // A label that no base message carries has no entry, and `value` then gives 0.
    return m_predefinedLabelCounts.value(int(label));
}

int EmailPaneFilter::count(const QUuid& customLabelId) const
{
    return m_customLabelCounts.value(customLabelId);
}

} // namespace qm
