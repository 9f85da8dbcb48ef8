#include "state/ReadStatusChange.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/BulkEmailAction.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchService.h"
#include "services/store/DatabaseService.h"
#include "state/AccountsState.h"
#include "state/MailState.h"
#include "state/ProcessingState.h"
#include "state/RefreshTokenPersistence.h"

#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace qm {

ReadStatusChange::ReadStatusChange(MailState& mail, AccountsState& accounts, ProcessingState& processing,
                                   EmailFetchService& fetch, DatabaseService& database,
                                   RefreshTokenPersistence& refreshTokens)
    : m_mail(mail)
    , m_accounts(accounts)
    , m_processing(processing)
    , m_fetch(fetch)
    , m_database(database)
    , m_refreshTokens(refreshTokens)
{
}

QCoro::Task<void> ReadStatusChange::setReadStatus(Email email, bool isRead)
{
    const bool earlier = currentReadState(email);
    const qsizetype accountIndex = m_accounts.indexOf(email.providerAccountId);
    if (accountIndex < 0) {
        AppLogger::email().error(u"No account found for email %1"_s, email.id);
        throw Error(u"ReadStatusService"_s, -1, u"Account not found for email"_s);
    }
    const EmailAccount account = m_accounts.accounts().at(accountIndex);
    showReadState(email, isRead);
    const BulkEmailAction action = isRead ? BulkEmailAction::markRead : BulkEmailAction::markUnread;
    std::optional<EmailAccount> refreshed;
    std::exception_ptr failure;
    bool needsSignIn = false;
    try {
        refreshed = co_await m_fetch.performBulkAction(action, email, account);
    } catch (const std::exception& error) {
        failure = std::current_exception();
        needsSignIn = AuthenticationError::isAuthError(error);
    }
    if (failure) {
        showReadState(email, earlier);
        AppLogger::email().error(u"Failed to sync read status: %1"_s, errorDescription(failure));
        if (needsSignIn)
            m_processing.setPendingReauthAccount(account);
        std::rethrow_exception(failure);
    }
    if (m_mail.indexOf(email.id, email.providerAccountId) >= 0) {
        try {
            m_database.updateReadState({email.key()}, isRead);
        } catch (const std::exception&) {
            // The provider has the change; the row catches up at the next save.
        }
    }
    if (refreshed && m_accounts.updateAccount(*refreshed))
        m_refreshTokens.saveRefreshToken(*refreshed);
    AppLogger::ui().info(u"Synced read status (%1) for: %2"_s, isRead, email.subject);
}

QCoro::Task<void> ReadStatusChange::toggleReadStatus(Email email)
{
    const bool isRead = !currentReadState(email);
    co_await setReadStatus(std::move(email), isRead);
}

bool ReadStatusChange::currentReadState(const Email& email) const
{
    const qsizetype index = m_mail.indexOf(email.id, email.providerAccountId);
    return index >= 0 ? m_mail.emails().at(index).isRead : email.isRead;
}

void ReadStatusChange::showReadState(const Email& email, bool isRead)
{
    const qsizetype index = m_mail.indexOf(email.id, email.providerAccountId);
    if (index < 0)
        return;
    Email loaded = m_mail.emails().at(index);
    loaded.isRead = isRead;
    m_mail.updateEmail(loaded);
}

} // namespace qm
