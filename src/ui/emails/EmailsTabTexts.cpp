#include "ui/emails/EmailsTabTexts.h"

#include "core/CountText.h"
#include "core/DateTexts.h"
#include "models/SecondaryLabel.h"

using namespace Qt::StringLiterals;

namespace qm::EmailsTabTexts {

QString syncButtonTooltip(const std::optional<EmailAccount>& currentAccount, qsizetype activeAccounts,
                          const QDateTime& startDate, const QDateTime& endDate, const QLocale& locale)
{
    QString target;
    if (!currentAccount)
        target = countText(activeAccounts, u"account", u"accounts");
    else
        target = currentAccount->displayName.isEmpty() ? currentAccount->email : currentAccount->displayName;
    const QString start = shownDate(startDate, locale);
    const QString end = shownDate(endDate, locale);
    // One day is a date, not a range from it to itself.
    return u"Sync "_s + target + u" • "_s + (start == end ? start : start + u" – "_s + end);
}

QString importText(double progress, int incompleteCount, int totalCount)
{
    if (incompleteCount < 2)
        return numberText(qint64(progress * 100)) + u"%"_s;
    return numberText(incompleteCount) + u"/"_s + numberText(totalCount);
}

QString importHelp(qint64 remainingDays, int incompleteCount, int totalCount)
{
    if (incompleteCount >= 2)
        return u"Import progress: "_s + numberText(incompleteCount) + u" of "_s
               + countText(totalCount, u"account", u"accounts") + u" importing"_s;
    return u"Import progress: "_s + countText(remainingDays, u"day", u"days") + u" remaining"_s;
}

QString quotaMessage(qint64 monthlyQuota, qint64 callsThisMonth, const QDateTime& resetDate, const QLocale& locale)
{
    const QString resets = resetDate.isValid() ? shownDate(resetDate, locale) : u"Next month"_s;
    return u"You've reached your self-imposed monthly limit of "_s + countText(monthlyQuota, u"API call", u"API calls")
           + u".\n\nThis protects you from unexpected Google bills.\n\nResets: "_s + resets + u"\nRemaining: "_s
           + countText(std::max<qint64>(0, monthlyQuota - callsThisMonth), u"call", u"calls")
           + u"\n\nWhat would you like to do?"_s;
}

QString reauthenticationMessage(const std::optional<EmailAccount>& account, ReauthReason reason)
{
    const QString next = u" Click 'Re-authenticate' and log in again, then Sync."_s;
    if (!account)
        return u"An email account's sign-in needs to be renewed."_s + next;
    const QString provider = enumToString(account->provider);
    const QString named = provider + u" account ("_s + account->email + u")"_s;
    switch (reason) {
    case ReauthReason::missingPermissions:
        return u"Your "_s + named + u" needs to be re-authenticated to grant updated permissions."_s + next;
    case ReauthReason::signInNotSaved:
        return u"The sign-in of your "_s + named + u" could not be saved on this computer."_s + next;
    case ReauthReason::signInEnded:
        break;
    }
    return u"The sign-in of your "_s + named + u" has expired or was withdrawn."_s + next;
}

QString cancelConfirmationMessage(qsizetype categorized, const QString& status)
{
    return u"You have categorized "_s + countText(categorized, u"email", u"emails") + u".\n\n"_s + status;
}

QString persistenceWarningMessage(const std::optional<EmailAccount>& account)
{
    if (!account)
        return {};
    // A sign-in the keyring did not take lives in memory only: the words say
    // that it ends with the program, not that it may, and send the user to
    // the keyring, the one place they can mend it.
    return u"The sign-in of "_s + account->email
           + u" could not be saved on this computer, so it ends when Quillmarsh quits. Make sure your login keyring "
             u"(GNOME Keyring or KWallet) is running and unlocked, then choose Try Again."_s;
}

QString listIdentity(const std::optional<EmailAccount>& account, const std::optional<EmailCategory>& category,
                     const std::optional<EmailSelectedLabel>& label)
{
    const QString accountPart = account ? account->id.toString(QUuid::WithoutBraces).toUpper() : u"none"_s;
    const QString categoryPart = category ? category->name : u"all"_s;
    QString labelPart = u"none"_s;
    if (label) {
        if (const std::optional<SecondaryLabel> predefined = label->predefinedLabel())
            labelPart = u"predefined-"_s + enumToString(*predefined);
        else
            labelPart = u"custom-"_s + label->customLabelId()->toString(QUuid::WithoutBraces).toUpper();
    }
    return accountPart + u":"_s + categoryPart + u":"_s + labelPart;
}

} // namespace qm::EmailsTabTexts
