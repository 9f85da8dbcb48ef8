#pragma once

#include <QCoroTask>
#include <QList>
#include <QStringView>
#include <QUuid>

#include <functional>

namespace qm {

class AccountDataDeletion;
class AccountsState;
class KeychainService;
class MailState;
class NewsletterSenderScan;
class Preferences;
class ProcessingState;
class SettingsStore;
class TaskState;
struct EmailAccount;

// Disconnects a mailbox and forgets everything the program holds of it.
// Main thread only; every part and service must outlive it.
class AccountRemoval
{
public:
    // The accounts whose removal an import has decided and that may not be
    // done yet, kept until they are.
    static constexpr QStringView notedRemovalsKey = u"accountsBeingRemoved";

    struct Parts
    {
        AccountsState& accounts;
        MailState& mail;
        TaskState& tasks;
        Preferences& preferences;
        ProcessingState& processing;
        NewsletterSenderScan& newsletters;
    };
    struct Services
    {
        KeychainService& keychain;
        AccountDataDeletion& store;
        SettingsStore& settings;
        // Forgets the account's background sync record.
        std::function<void(const QUuid&)> forgetSyncState;
    };

    AccountRemoval(Parts parts, Services services);

    // In one pass, using only the account's id and address: its refresh
    // token leaves the keychain (a failure is ignored); its stored mail, tasks,
    // part in the bulk runs and the newsletter senders only its mail named
    // leave the store together (a failure is logged and leaves them all); its
    // background sync record goes; and in memory its tasks, its mail and the
    // categorised-mail cache entries of its messages, its bulk runs and
    // newsletter senders, its import progress, the account itself, and the
    // sign-in prompt, status marks and account filters that name it. A
    // removed current account gives way to the first remaining account, or
    // to none. Finally the accounts and preferences are saved. Runs the same
    // for an account that is not in the list. Never throws.
    [[nodiscard]] QCoro::Task<void> removeAccount(EmailAccount account);

    // Keeps the accounts among those whose removal `finishNotedRemovals`
    // carries out: noted before they leave the list, a start after the
    // program ended in between still removes them.
    void noteRemovals(const QList<EmailAccount>& accounts);
    // Removes each noted account that is not listed (one listed again stays),
    // and forgets the note once it is done; one whose stored data the store
    // would not let go stays noted for the next start. Reads the list once,
    // then writes it and saves the accounts and preferences once, however
    // many are noted. Never throws.
    [[nodiscard]] QCoro::Task<void> finishNotedRemovals();
    [[nodiscard]] QList<EmailAccount> notedRemovals() const;

private:
    // True when the store let go of the account's data. Saves nothing.
    [[nodiscard]] QCoro::Task<bool> removeAll(EmailAccount account);
    // The accounts and preferences, as a removal leaves them.
    void saveSettings();
    void writeNotedRemovals(const QList<EmailAccount>& accounts);
    bool deleteStoredData(const EmailAccount& account);
    void forgetInMemory(const EmailAccount& account);
    void forgetMail(const EmailAccount& account);
    void forgetBulkOperations(const EmailAccount& account);
    void clearSelectionsNaming(const EmailAccount& account);

    Parts m_parts;
    Services m_services;
    // Counts the calls of `noteRemovals`.
    quint64 m_notes = 0;
};

} // namespace qm
