#pragma once

namespace qm {

class AccountsState;
class Preferences;
class RefreshTokenPersistence;
class TaskState;
struct EmailAccount;

// Connects a mailbox that a sign-in produced, unless it is malformed or
// already connected. Main thread only; every part must outlive it.
class AccountAddition
{
public:
    AccountAddition(AccountsState& accounts, TaskState& tasks, Preferences& preferences,
                    RefreshTokenPersistence& refreshTokens);

    // Refuses, with only a log line, a shared mailbox whose login address is
    // its own address (ignoring case) and a duplicate: the same address and
    // provider and the same login address, ignoring case, where an absent
    // login address matches only another absent one. Otherwise appends the
    // account; the first account becomes the current one, any later one
    // switches to all accounts and clears the task, history and newsletter
    // account filters. Then keeps its refresh token, finished in the
    // background, whose failure raises the persistence warning, and saves
    // the accounts.
    void addAccount(const EmailAccount& account);

private:
    AccountsState& m_accounts;
    TaskState& m_tasks;
    Preferences& m_preferences;
    RefreshTokenPersistence& m_refreshTokens;
};

} // namespace qm
