#pragma once

#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "models/EmailSelectedLabel.h"
#include "state/accounts/ReauthReason.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace qm {

// The texts of the emails tab's toolbar and alerts, built from plain values.
namespace EmailsTabTexts {

// "Sync Work Mail • Jan 3, 2026 – Jan 10, 2026": the selected account's name
// (or address), else how many accounts run; the fetch window's dates.
[[nodiscard]] QString syncButtonTooltip(const std::optional<EmailAccount>& currentAccount, qsizetype activeAccounts,
                                        const QDateTime& startDate, const QDateTime& endDate,
                                        const QLocale& locale = QLocale());

// The import indicator's text and help: a percentage while one account
// imports, "2/3" and the counts while several do.
[[nodiscard]] QString importText(double progress, int incompleteCount, int totalCount);
[[nodiscard]] QString importHelp(qint64 remainingDays, int incompleteCount, int totalCount);

// The quota alert's message. The reset date is the stored one, the first
// day the calls are counted afresh.
[[nodiscard]] QString quotaMessage(qint64 monthlyQuota, qint64 callsThisMonth, const QDateTime& resetDate,
                                   const QLocale& locale = QLocale());
// What the sign-in prompt says of the account and why it asks: an ended
// sign-in, a missing permission or a sign-in that could not be kept.
[[nodiscard]] QString reauthenticationMessage(const std::optional<EmailAccount>& account, ReauthReason reason);
[[nodiscard]] QString cancelConfirmationMessage(qsizetype categorized, const QString& status);
[[nodiscard]] QString persistenceWarningMessage(const std::optional<EmailAccount>& account);

// "none:all:none" and the like: a change of any part makes a new list.
[[nodiscard]] QString listIdentity(const std::optional<EmailAccount>& account,
                                   const std::optional<EmailCategory>& category,
                                   const std::optional<EmailSelectedLabel>& label);

} // namespace EmailsTabTexts

} // namespace qm
