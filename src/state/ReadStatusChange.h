#pragma once

#include <QCoroTask>

namespace qm {

class AccountsState;
class DatabaseService;
class EmailFetchService;
class MailState;
class ProcessingState;
class RefreshTokenPersistence;
struct Email;

// The user's read/unread changes of single messages. The new value shows in
// the loaded mail at once, goes to the provider, and reaches the store only
// once the provider accepted it; a refusal restores the value this call saw
// when it began and is thrown on. Messages are matched by (id, account).
// Main thread only.
class ReadStatusChange
{
public:
    ReadStatusChange(MailState& mail, AccountsState& accounts, ProcessingState& processing, EmailFetchService& fetch,
                     DatabaseService& database, RefreshTokenPersistence& refreshTokens);

    // Throws Error "ReadStatusService" -1 "Account not found for email",
    // before anything changes, when the message's account is not listed;
    // otherwise what the provider call throws. An authentication failure also
    // asks the user to sign in again.
    [[nodiscard]] QCoro::Task<void> setReadStatus(Email email, bool isRead);
    // The opposite of the loaded message's read state (the given one's when
    // it is not loaded).
    [[nodiscard]] QCoro::Task<void> toggleReadStatus(Email email);

private:
    [[nodiscard]] bool currentReadState(const Email& email) const;
    void showReadState(const Email& email, bool isRead);

    MailState& m_mail;
    AccountsState& m_accounts;
    ProcessingState& m_processing;
    EmailFetchService& m_fetch;
    DatabaseService& m_database;
    RefreshTokenPersistence& m_refreshTokens;
};

} // namespace qm
