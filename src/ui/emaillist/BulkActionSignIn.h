#pragma once

#include "models/BulkEmailAction.h"
#include "models/Email.h"
#include "models/EmailAccount.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace qm {

class AccountReauthentication;
class PreflightTokenRefresh;

// What a bulk action needs before it runs: fresh tokens for every account
// its messages belong to. Refreshes them quietly, asks to sign in to the
// accounts a refresh could not renew, walks through those sign-ins one by
// one, then hands the action back to run. Main thread only.
class BulkActionSignIn : public QObject
{
    Q_OBJECT

public:
    // A bulk action as it was asked for.
    struct Request
    {
        BulkEmailAction action = BulkEmailAction::archive;
        QList<Email> emails;
        bool keepTasks = true;
    };
    struct Outcomes
    {
        // The action may run now.
        std::function<void(const Request&)> run;
        // Accounts need a sign-in; ask whether to go through them.
        std::function<void()> ask;
        // The action cannot run: the failed action, if one waited, and why.
        std::function<void(std::optional<BulkEmailAction>, const QString&)> fail;
    };

    // Both services must outlive this object.
    BulkActionSignIn(PreflightTokenRefresh& preflight, AccountReauthentication& reauthentication, Outcomes outcomes,
                     QObject* parent = nullptr);

    // Runs `request` at once when its accounts' tokens are fresh, or after
    // refreshing them, or asks to sign in first.
    void prepare(const Request& request);
    // The answer to the question: go through the sign-ins, or drop the action.
    void signIn();
    void drop();

    // The question, naming the action and the accounts.
    [[nodiscard]] QString question() const;
    [[nodiscard]] bool isAuthenticating() const { return m_isAuthenticating; }
    [[nodiscard]] QString authenticatingText() const;
    [[nodiscard]] QString authenticatingAddress() const;
    [[nodiscard]] const QList<EmailAccount>& accountsRequiringPreAuth() const { return m_accounts; }

Q_SIGNALS:
    // The sign-in walk started, moved on or ended.
    void busyChanged();

private:
    QCoro::Task<void> runPreflight(Request request, QList<EmailAccount> accounts);
    void authenticateNextAccount();
    QCoro::Task<void> runSignIn(EmailAccount account);

    PreflightTokenRefresh& m_preflight;
    AccountReauthentication& m_reauthentication;
    Outcomes m_outcomes;
    std::optional<Request> m_pending;
    QList<EmailAccount> m_accounts;
    int m_currentIndex = 0;
    bool m_isAuthenticating = false;
};

} // namespace qm
