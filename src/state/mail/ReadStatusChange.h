#pragma once

#include <QCoroTask>
#include <QList>
#include <QStringList>

namespace qm {

class AccountsState;
class BulkOperationService;
class DatabaseService;
class EmailFetchService;
class MailState;
class ProcessingState;
class RefreshTokenPersistence;
struct Email;
struct EmailKey;

// The user's read/unread changes of single messages. The new value shows in
// the loaded mail at once, goes to the provider, and reaches the store only
// once the provider accepted it; a refusal restores the value this call saw
// when it began and is thrown on. Many messages are marked read as one
// recorded, retried and resumable bulk run. Messages are matched by (id,
// account). Main thread only.
class ReadStatusChange
{
public:
    ReadStatusChange(MailState& mail, AccountsState& accounts, ProcessingState& processing, EmailFetchService& fetch,
                     DatabaseService& database, RefreshTokenPersistence& refreshTokens, BulkOperationService& bulk);

    // Throws Error "ReadStatusService" -1 "Account not found for email",
    // before anything changes, when the message's account is not listed;
    // otherwise what the provider call throws. An authentication failure also
    // asks the user to sign in again.
    [[nodiscard]] QCoro::Task<void> setReadStatus(Email email, bool isRead);
    // The opposite of the loaded message's read state (the given one's when
    // it is not loaded).
    [[nodiscard]] QCoro::Task<void> toggleReadStatus(Email email);
    // Marks the unread ones of `emails` read: at once in the loaded mail,
    // then through one bulk run with its automatic retries. Each batch's
    // successes are stored as soon as it is answered, the final failures
    // turn unread again, and the run's renewed accounts and sign-in prompt
    // are taken over. Returns how many failed; 0, with no run recorded, when
    // none was unread. Never throws.
    [[nodiscard]] QCoro::Task<int> bulkMarkAsRead(QList<Email> emails);

private:
    [[nodiscard]] static QList<EmailKey> keysOf(const QList<Email>& emails, const QStringList& ids,
                                                QList<bool>& matched);
    [[nodiscard]] bool currentReadState(const Email& email) const;
    void storeRead(const QList<EmailKey>& keys);
    void showReadState(const Email& email, bool isRead);

    MailState& m_mail;
    AccountsState& m_accounts;
    ProcessingState& m_processing;
    EmailFetchService& m_fetch;
    DatabaseService& m_database;
    RefreshTokenPersistence& m_refreshTokens;
    BulkOperationService& m_bulk;
};

} // namespace qm
