#pragma once

#include "models/CustomLabel.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailSelectedLabel.h"
#include "models/SecondaryLabel.h"
#include "state/mail/MailSelectorInputs.h"

#include <QHash>
#include <QList>
#include <QSet>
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
    // What the filter reads; every member is shared, so a snapshot copies no
    // message.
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

    // Whether this filter was made from `inputs`: the very same shared list
    // of messages, unchanged, and equal other inputs.
    [[nodiscard]] bool isFor(const Inputs& inputs) const { return areSame(m_inputs, inputs); }
    [[nodiscard]] static bool areSame(const Inputs& a, const Inputs& b);

    // Whether a filter of `inputs` takes long enough to be made on a worker.
    [[nodiscard]] static bool isLarge(const Inputs& inputs);
    // The displayable mail after the account, exclusion and newsletter filters.
    [[nodiscard]] EmailList baseEmails() const { return emailsAt(m_base); }
    // `baseEmails` narrowed to the sidebar's label.
    [[nodiscard]] EmailList labelFilteredEmails() const { return emailsAt(m_labelFiltered); }
    [[nodiscard]] qsizetype labelFilteredCount() const { return m_labelFiltered.size(); }
    // Per category id over `labelFilteredEmails`; "Other" counts its bucket.
    [[nodiscard]] const QHash<QUuid, int>& categoryCounts() const { return m_categoryCounts; }

    // The pane's messages for a category, or for all mail. The "Newsletters"
    // category keeps its messages while newsletters are hidden elsewhere.
    // Always a list of its own, never the stored list itself, so that a
    // change of one stored message copies no list the pane holds.
    [[nodiscard]] EmailList paneEmails(const std::optional<EmailCategory>& category) const;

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
    // Positions in the stored mail, so that filtering copies no message.
    using Positions = QList<qsizetype>;

    [[nodiscard]] Positions filtered(const std::optional<EmailCategory>& category) const;
    [[nodiscard]] bool hasSelectedLabel(const Email& email) const;
    [[nodiscard]] bool belongsTo(const Email& email, const EmailCategory& category) const;
    [[nodiscard]] EmailList emailsAt(const Positions& positions) const;

    Inputs m_inputs;
    QSet<QUuid> m_activeAccountIds;
    QSet<QString> m_categoryNames;
    std::optional<QUuid> m_onlyAccount;
    Positions m_base;
    Positions m_labelFiltered;
    QHash<QUuid, int> m_categoryCounts;
    QHash<int, int> m_predefinedLabelCounts;
    QHash<QUuid, int> m_customLabelCounts;
    QSet<int> m_usedPredefinedLabels;
    QSet<QUuid> m_usedCustomLabels;
};

} // namespace qm
