#pragma once

#include "models/CustomLabel.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailSelectedLabel.h"
#include "models/SecondaryLabel.h"
#include "state/MailSelectorInputs.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace qm {

class AppState;

// Which messages the Emails pane shows, with the per-category counts and the
// labels in use, taken from one snapshot of the state. The sidebar and the
// tab's list read the same filter, so their numbers agree. Every list keeps
// the order of the stored mail.
class EmailPaneFilter
{
public:
    // What the filter reads; every member is implicitly shared, so a snapshot
    // copies no message.
    struct Inputs
    {
        MailSelectorInputs selectors;
        std::optional<EmailAccount> currentAccount;
        std::optional<EmailSelectedLabel> selectedLabel;
        QList<CustomLabel> customLabels;
        bool hideNewsletters = true;
    };

    [[nodiscard]] static Inputs inputsOf(const AppState& state);

    explicit EmailPaneFilter(Inputs inputs);
    explicit EmailPaneFilter(const AppState& state);

    // The displayable mail after the account, exclusion and newsletter filters.
    [[nodiscard]] const QList<Email>& baseEmails() const { return m_baseEmails; }
    // `baseEmails` narrowed to the sidebar's label.
    [[nodiscard]] const QList<Email>& labelFilteredEmails() const { return m_labelFilteredEmails; }
    // Per category id over `labelFilteredEmails`; "Other" counts its bucket.
    [[nodiscard]] const QHash<QUuid, int>& categoryCounts() const { return m_categoryCounts; }

    // The pane's messages for a category, or for all mail. The "Newsletters"
    // category keeps its messages while newsletters are hidden elsewhere.
    [[nodiscard]] QList<Email> paneEmails(const std::optional<EmailCategory>& category) const;

    // Labels carried by any stored message, of every account and inbox state,
    // by display name.
    [[nodiscard]] QList<SecondaryLabel> usedPredefinedLabels() const;
    // Custom labels carried by any stored message, by name with plain
    // case-sensitive ordering (a capital Z before a lower-case a).
    [[nodiscard]] QList<CustomLabel> usedCustomLabels() const;

    // How many of `baseEmails` carry each label, counted in one pass, so
    // that the label counts do not change while a label is selected.
    [[nodiscard]] int count(SecondaryLabel label) const;
    [[nodiscard]] int count(const QUuid& customLabelId) const;

private:
    [[nodiscard]] QList<Email> withoutHiddenNewsletters(QList<Email> emails) const;
    [[nodiscard]] QList<Email> withSelectedLabel(const QList<Email>& emails) const;

    Inputs m_inputs;
    QList<Email> m_baseEmails;
    QList<Email> m_labelFilteredEmails;
    QHash<QUuid, int> m_categoryCounts;
    QHash<int, int> m_predefinedLabelCounts;
    QHash<QUuid, int> m_customLabelCounts;
};

} // namespace qm
