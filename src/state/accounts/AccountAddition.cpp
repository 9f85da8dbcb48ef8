/*
 * Admits a new mailbox to the account list in two stages. First come the checks against the
 * account itself and the accounts already listed; a refusal returns before anything has changed.
 * Then the list, the current account and the filters are updated in memory, the token save is
 * started, and the account settings are written last so that they include the new entry.
 */
#include "state/accounts/AccountAddition.h"

#include "core/AppLogger.h"
#include "models/EmailAccount.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

bool isMalformedSharedMailbox(const EmailAccount& account)
{
    return account.loginEmail && account.loginEmail->toLower() == account.email.toLower();
}

std::optional<QString> lowered(const std::optional<QString>& text)
{
    // Keeps an absent text absent instead of making it empty, so comparing two results tells "no
    // login address" apart from any address given.
    return text ? std::optional(text->toLower()) : std::nullopt;
}

bool isDuplicate(const EmailAccount& a, const EmailAccount& b)
{
    return a.email.toLower() == b.email.toLower() && a.provider == b.provider
           && lowered(a.loginEmail) == lowered(b.loginEmail);
}

} // namespace

AccountAddition::AccountAddition(AccountsState& accounts, TaskState& tasks, Preferences& preferences,
                                 RefreshTokenPersistence& refreshTokens)
    : m_accounts(accounts)
    , m_tasks(tasks)
    , m_preferences(preferences)
    , m_refreshTokens(refreshTokens)
{
}

void AccountAddition::addAccount(const EmailAccount& account)
{
    const Logger& log = AppLogger::general();
    if (isMalformedSharedMailbox(account)) {
        log.error(u"Invalid shared mailbox config: loginEmail cannot equal email (%1)"_s, pub(account.email));
        return;
    }
    const QList<EmailAccount>& listed = m_accounts.accounts();
    if (std::any_of(listed.cbegin(), listed.cend(),
                    [&account](const EmailAccount& known) { return isDuplicate(known, account); })) {
        // A missing login address is logged as "none".
        log.error(u"Skipping duplicate account: %1 (loginEmail: %2)"_s, pub(account.email),
                  pub(account.loginEmail.value_or(u"none"_s)));
        return;
    }

    m_accounts.appendAccount(account);
    // The size is read after the append, so 1 means the list was empty before. With one account
    // already listed it is 2, and the other branch runs.
    if (m_accounts.accounts().size() == 1) {
        m_accounts.setCurrentAccount(account);
    } else {
        m_accounts.setCurrentAccount(std::nullopt);
        m_tasks.setTaskAccountFilter(std::nullopt);
        m_tasks.setHistoryAccountFilter(std::nullopt);
        m_preferences.setNewsletterAccountFilter(std::nullopt);
    }
    // The sign-in the user has just given: a token that cannot be kept is
    // told at once, not found missing at the next start.
    (void)m_refreshTokens.saveRefreshTokenWithRetry(account);
    m_accounts.saveSettings();
}

} // namespace qm
