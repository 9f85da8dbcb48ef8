/*
 * Gathers the choices for a new mailbox, runs the browser sign-in as a coroutine and hands the
 * resulting account on. authenticate() takes a snapshot of the choices and starts signIn, which
 * reports back through isAuthenticating, errorMessage and the closing signals. After its wait,
 * signIn touches the model only through a guarded pointer, because the model may be gone by then.
 * accountToAdd decides whether the signed-in account or a shared mailbox is added.
 */
#include "ui/settings/AccountSetupModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/EmailAccount.h"
#include "services/auth/AuthenticationService.h"
#include "state/accounts/AccountAddition.h"
#include "ui/state/UiContext.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Line breaks stay: only what a person types around an address goes.
QString trimmedOfSpacesAndTabs(const QString& text)
{
    // For a space, "x" and a tab, begin moves to 1 and end to 2, which leaves "x". When the text
    // is all blanks the first loop runs to the end, the second stops at once and the result is
    // empty.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

AccountSetupModel::AccountSetupModel(QObject* parent)
    : AccountSetupModel(UiContext::appContext().authenticationService(), UiContext::appContext().accountAddition(),
                        parent)
{
}

AccountSetupModel::AccountSetupModel(AuthenticationService& authentication, AccountAddition& addition, QObject* parent)
    : QObject(parent)
    , m_authentication(authentication)
    , m_addition(addition)
{
}

EmailAccount AccountSetupModel::accountToAdd(const EmailAccount& signedIn, const SharedMailboxRequest& request)
{
    const QString sharedAddress = trimmedOfSpacesAndTabs(request.address);
    if (signedIn.provider != EmailProvider::office365 || !request.enabled || sharedAddress.isEmpty())
        return signedIn;
    // The copy keeps the other fields of the signed-in account, its id and provider included.
    EmailAccount shared = signedIn;
    // Keeps the address that signed in, because email names the shared mailbox from here on.
    shared.loginEmail = signedIn.email;
    shared.email = sharedAddress;
    shared.displayName = u"Shared: "_s + request.address;
    AppLogger::ui().info(u"Setting up shared mailbox: %1 (authenticated as: %2)"_s, pub(request.address),
                         pub(signedIn.email));
    return shared;
}

QStringList AccountSetupModel::featureLines(EmailProvider provider)
{
    if (provider == EmailProvider::gmail)
        return {u"Full Gmail feature support"_s, u"Label management"_s, u"Secure OAuth2 authentication"_s};
    return {u"Works with Exchange Online"_s, u"Enterprise-grade security"_s, u"Automatic category management"_s};
}

void AccountSetupModel::setSelectedProvider(EmailProvider provider)
{
    if (m_selectedProvider == provider)
        return;
    m_selectedProvider = provider;
    // isGmail and featureLines also notify through this signal, as both follow from the provider.
    Q_EMIT selectedProviderChanged();
}

void AccountSetupModel::setGmail(bool gmail)
{
    setSelectedProvider(gmail ? EmailProvider::gmail : EmailProvider::office365);
}

void AccountSetupModel::setShowSharedMailboxField(bool show)
{
    if (m_showSharedMailboxField == show)
        return;
    m_showSharedMailboxField = show;
    Q_EMIT showSharedMailboxFieldChanged();
}

void AccountSetupModel::setSharedMailboxEmail(const QString& address)
{
    if (m_sharedMailboxEmail == address)
        return;
    m_sharedMailboxEmail = address;
    Q_EMIT sharedMailboxEmailChanged();
}

void AccountSetupModel::authenticate()
{
    if (m_isAuthenticating)
        return;
    // A QCoro task starts running as soon as it is called, so the flag and the cleared error come
    // first; set later, they would overwrite the outcome of a sign-in that fails at once.
    // Discarding the task does not stop it.
    setAuthenticating(true);
    setErrorMessage({});
    (void)signIn(m_selectedProvider, SharedMailboxRequest{m_showSharedMailboxField, m_sharedMailboxEmail});
}

// The parameters are taken by value and live in the coroutine frame, so editing the sheet while
// the browser is open does not alter a sign-in under way.
QCoro::Task<void> AccountSetupModel::signIn(EmailProvider provider, SharedMailboxRequest request)
{
    // The sheet may close while the browser is open; the services live on.
    const QPointer<AccountSetupModel> self(this);
    // Taken as locals before the wait, since the members cannot be reached once the model is
    // destroyed.
    AuthenticationService& authentication = m_authentication;
    AccountAddition& addition = m_addition;
    std::optional<EmailAccount> signedIn;
    QString failure;
    try {
        signedIn = co_await authentication.authenticate(provider);
    } catch (const std::exception& error) {
        // The error is carried out of the handler as text, so that the code below clears
        // isAuthenticating in one place for success and failure alike.
        failure = errorDescription(error);
    }
    if (self)
        self->setAuthenticating(false);
    // Still empty after an exception. The error is shown once isAuthenticating is off, so the
    // sheet accepts a new attempt by then.
    if (!signedIn) {
        if (self)
            self->setErrorMessage(failure);
        co_return;
    }
    const EmailAccount added = accountToAdd(*signedIn, request);
    // Stands before the check of self because adding the account does not depend on the sheet; the
    // signals after it do.
    addition.addAccount(added);
    if (!self)
        co_return;
    Q_EMIT self->accountAdded(added);
    Q_EMIT self->finished();
}

void AccountSetupModel::setAuthenticating(bool authenticating)
{
    if (m_isAuthenticating == authenticating)
        return;
    m_isAuthenticating = authenticating;
    Q_EMIT isAuthenticatingChanged();
}

void AccountSetupModel::setErrorMessage(const QString& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

} // namespace qm
