/*
 * Takes a bulk action through token refresh and, where needed, interactive sign-in before it is
 * handed back to run. prepare() either runs the request at once or starts runPreflight(), which
 * ends in one of the run, fail or ask outcomes. After ask, the request and its accounts wait in
 * members until signIn() or drop(). The walk alternates between authenticateNextAccount() and
 * runSignIn(), with m_currentIndex marking the account in turn, and the first failed sign-in
 * cancels the whole action.
 */
#include "ui/emaillist/BulkActionSignIn.h"

#include "core/AppLogger.h"
#include "core/CountText.h"
#include "core/Error.h"
#include "state/accounts/AccountReauthentication.h"
#include "state/accounts/PreflightTokenRefresh.h"
#include "state/mail/MessageActions.h"

#include <QPointer>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace qm {

BulkActionSignIn::BulkActionSignIn(PreflightTokenRefresh& preflight, AccountReauthentication& reauthentication,
                                   Outcomes outcomes, QObject* parent)
    : QObject(parent)
    , m_preflight(preflight)
    , m_reauthentication(reauthentication)
    , m_outcomes(std::move(outcomes))
{
}

void BulkActionSignIn::prepare(const Request& request)
{
    QList<EmailAccount> accounts = m_preflight.accountsRequiringAuthForBulkOperation(request.emails);
    if (accounts.isEmpty()) {
        m_outcomes.run(request);
        return;
    }
    AppLogger::ui().info(u"Pre-flight auth check: %1 account(s) need token refresh before %2"_s, accounts.size(),
                         enumToString(request.action));
    (void)runPreflight(request, std::move(accounts));
}

// The parameters are taken by value because the coroutine outlives the call to prepare(), whose
// `request` is only a reference.
QCoro::Task<void> BulkActionSignIn::runPreflight(Request request, QList<EmailAccount> accounts)
{
    const QPointer<BulkActionSignIn> self(this);
    const PreflightTokenRefresh::Outcome outcome = co_await m_preflight.refreshTokensForAccounts(std::move(accounts));
    // The object may be destroyed while the refresh is awaited, so no member may be touched before
    // this check.
    if (!self)
        co_return;
    // This is tested first: one offline account fails the action even when others only need a
    // sign-in.
    if (!outcome.offline.isEmpty()) {
        // Signing in cannot help without a network; the tokens stay as they are.
        AppLogger::ui().info(u"Pre-flight: %1 account(s) could not be refreshed without a network"_s,
                             outcome.offline.size());
        m_outcomes.fail(request.action, MessageActions::networkErrorText.toString());
        co_return;
    }
    if (outcome.needingSignIn.isEmpty()) {
        AppLogger::ui().info(u"Pre-flight token refresh succeeded for all accounts, proceeding with %1"_s,
                             enumToString(request.action));
        m_outcomes.run(request);
        co_return;
    }
    AppLogger::ui().info(u"Pre-flight: %1 account(s) still need interactive re-auth after refresh attempt"_s,
                         outcome.needingSignIn.size());
    // The request and accounts must be stored before ask(), since question() and signIn() read
    // them.
    m_pending = request;
    m_accounts = outcome.needingSignIn;
    m_outcomes.ask();
}

void BulkActionSignIn::signIn()
{
    m_currentIndex = 0;
    m_isAuthenticating = true;
    Q_EMIT busyChanged();
    authenticateNextAccount();
}

void BulkActionSignIn::drop()
{
    // Also the common end of the walk, after success and failure alike. It leaves
    // m_isAuthenticating alone, so those callers clear it first and busyChanged then reports the
    // final state.
    m_pending.reset();
    m_accounts.clear();
    m_currentIndex = 0;
    Q_EMIT busyChanged();
}

QString BulkActionSignIn::question() const
{
    const qsizetype n = m_accounts.size();
    QStringList addresses;
    for (const EmailAccount& account : m_accounts)
        addresses.append(account.email);
    const QString start = countText(n, u"account", u"accounts")
                          + countNoun(n, u" needs re-authentication before"_s, u" need re-authentication before"_s);
    // Without a waiting request the text falls back to a general wording.
    const QString what = m_pending ? u"the emails can be "_s + actionPastTense(m_pending->action) : u"this action"_s;
    return start + u" "_s + what + u":\n\n"_s + addresses.join(u", "_s);
}

QString BulkActionSignIn::authenticatingText() const
{
    return u"Authenticating account "_s + numberText(m_currentIndex + 1) + u" of "_s + numberText(m_accounts.size())
           + u"..."_s;
}

QString BulkActionSignIn::authenticatingAddress() const
{
    // The index equals the account count once the last sign-in has succeeded, and both are zero
    // when nothing waits; the address is then empty.
    if (m_currentIndex < m_accounts.size())
        return m_accounts.at(m_currentIndex).email;
    return {};
}

void BulkActionSignIn::authenticateNextAccount()
{
    const qsizetype count = m_accounts.size();
    if (m_currentIndex < count) {
        // A copy, because drop() may clear m_accounts while the sign-in is awaited.
        const EmailAccount account = m_accounts.at(m_currentIndex);
        AppLogger::ui().info(u"Pre-auth: authenticating account %1/%2: %3"_s, m_currentIndex + 1, count, account.email);
        Q_EMIT busyChanged();
        (void)runSignIn(account);
        return;
    }
    m_isAuthenticating = false;
    // The request is taken out of m_pending before it runs, so it cannot be run twice. If it was
    // dropped during a sign-in, nothing is left here and the walk ends without running anything.
    if (const std::optional<Request> pending = std::exchange(m_pending, std::nullopt)) {
        AppLogger::ui().info(u"Pre-auth complete, executing bulk %1 for %2 emails"_s, enumToString(pending->action),
                             pending->emails.size());
        m_outcomes.run(*pending);
    }
    drop();
}

QCoro::Task<void> BulkActionSignIn::runSignIn(EmailAccount account)
{
    const QPointer<BulkActionSignIn> self(this);
    std::optional<EmailAccount> signedIn;
    QString failure;
    try {
        signedIn = co_await m_reauthentication.reauthenticateAccount(account);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    // Checked after the try block, because the object can be gone whether the sign-in succeeded or
    // threw.
    if (!self)
        co_return;
    if (signedIn) {
        AppLogger::ui().info(u"Pre-auth successful for: %1"_s, signedIn->email);
        // The index moves only after a success, so with three accounts the call after the third
        // finds index 3 and finishes.
        ++m_currentIndex;
        authenticateNextAccount();
        co_return;
    }
    AppLogger::ui().error(u"Pre-auth failed for %1: %2"_s, account.email, failure);
    m_isAuthenticating = false;
    // The request may have been dropped during the wait, so the action is optional. It is read
    // before drop() clears m_pending.
    const std::optional<BulkEmailAction> action = m_pending ? std::optional<BulkEmailAction>(m_pending->action)
                                                            : std::nullopt;
    m_outcomes.fail(action, u"Authentication failed for "_s + account.email + u": "_s + failure
                                + u". Bulk action cancelled."_s);
    drop();
}

} // namespace qm
