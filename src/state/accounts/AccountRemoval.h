#pragma once

#include <QCoroTask>

namespace qm {

class AccountsState;
class DatabaseService;
class KeychainService;
class MailState;
class Preferences;
class ProcessingState;
class TaskDatabaseService;
class TaskState;
struct EmailAccount;

// Disconnects a mailbox and forgets everything the program holds of it.
// Main thread only; every part and service must outlive it.
class AccountRemoval
{
public:
    AccountRemoval(AccountsState& accounts, MailState& mail, TaskState& tasks, Preferences& preferences,
                   ProcessingState& processing, KeychainService& keychain, DatabaseService& database,
                   TaskDatabaseService& taskStore);

    // In one pass, using only the account's id and address: its refresh
    // token leaves the keychain (a failure is ignored), its stored mail and
    // then its stored tasks leave the store (a failure is logged and skips
    // the rest of that step), and in memory its tasks, its mail and the
    // categorised-mail cache entries of its messages, its import progress, the
    // account itself, and the sign-in prompt and account filters that name it.
    // A removed current account gives way to the first remaining account, or
    // to none. Finally the accounts and preferences are saved. Runs the same
    // for an account that is not in the list. Never throws.
    [[nodiscard]] QCoro::Task<void> removeAccount(EmailAccount account);

private:
    void deleteStoredData(const EmailAccount& account);
    void forgetInMemory(const EmailAccount& account);
    void forgetMail(const EmailAccount& account);
    void clearSelectionsNaming(const EmailAccount& account);

    AccountsState& m_accounts;
    MailState& m_mail;
    TaskState& m_tasks;
    Preferences& m_preferences;
    ProcessingState& m_processing;
    KeychainService& m_keychain;
    DatabaseService& m_database;
    TaskDatabaseService& m_taskStore;
};

} // namespace qm
