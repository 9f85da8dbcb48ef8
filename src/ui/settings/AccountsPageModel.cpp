/*
 * Backs the accounts page: the account count, signing an account in again, removing one, and an
 * optional custom button image. One renewed sign-in is tracked at a time in m_reauthenticating,
 * which startReauth sets before it starts the timeout and the coroutine. A result, a timeout and a
 * cancel all end the wait through stopWaiting, then set the error or success line. Account data is
 * read from AccountsState on each call, not cached here.
 */
#include "ui/settings/AccountsPageModel.h"

#include "app/AppContext.h"
#include "core/CountText.h"
#include "core/Error.h"
#include "core/UuidText.h"
#include "models/EmailAccount.h"
#include "platform/WebAuthSessionError.h"
#include "state/AppState.h"
#include "state/accounts/AccountReauthentication.h"
#include "state/accounts/AccountRemoval.h"
#include "state/accounts/AccountsState.h"
#include "ui/state/UiContext.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

AccountsPageModel::Options installedOptions()
{
    AccountsPageModel::Options options;
    // locate() returns an empty string when no such folder exists, and customImage answers that
    // with an empty URL.
    options.resourcesFolder =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, u"quillmarsh"_s, QStandardPaths::LocateDirectory);
    return options;
}

bool isReadableImage(const QString& path)
{
    // Rules out folders, which matters for the candidate without an extension. canRead() then
    // looks at the content and depends on the installed Qt image plugins, so a PDF counts only
    // where a plugin reads it.
    if (!QFileInfo(path).isFile())
        return false;
    QImageReader reader(path);
    return reader.canRead();
}

} // namespace

AccountsPageModel::AccountsPageModel(QObject* parent)
    : AccountsPageModel(*UiContext::appContext().appState().accounts(),
                        UiContext::appContext().accountReauthentication(), UiContext::appContext().accountRemoval(),
                        installedOptions(), parent)
{
}

// The button image is looked up once, here, so a file added later shows up only in a newly created
// model.
AccountsPageModel::AccountsPageModel(AccountsState& accounts, AccountReauthentication& reauthentication,
                                     AccountRemoval& removal, const Options& options, QObject* parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_reauthentication(reauthentication)
    , m_removal(removal)
    , m_successDuration(options.successDuration)
    , m_reauthButtonImage(customImage(options.resourcesFolder.value_or(QString()), u"lock-refresh"_s))
{
    // Single-shot, so each start of a sign-in gives at most one timeout.
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(options.reauthTimeout);
    connect(&m_timeout, &QTimer::timeout, this, &AccountsPageModel::timeOut);
    connect(&accounts, &AccountsState::accountsChanged, this, &AccountsPageModel::accountsChanged);
}

QString AccountsPageModel::accountCountText(qsizetype count)
{
    return countText(count, u"account", u"accounts") + u" connected"_s;
}

QString AccountsPageModel::failureText(const QString& description, const QString& domain)
{
    // The fragment "cancel" matches both "canceled" and "cancelled". An error from the web sign-in
    // domain counts as a cancel whatever its description says.
    if (description.contains(u"cancel") || domain == WebAuthSessionError::errorDomain)
        return u"Re-authentication cancelled by user."_s;
    return u"Re-authentication failed: "_s + description;
}

QUrl AccountsPageModel::customImage(const QString& resourcesFolder, const QString& name)
{
    if (resourcesFolder.isEmpty())
        return {};
    const QString stem = resourcesFolder + u"/images/"_s + name;
    // The first readable file wins: with both lock-refresh.png and lock-refresh.svg in the images
    // folder, the PNG is used. The bare name is the last resort.
    for (const QString& path : {stem + u".pdf"_s, stem + u".png"_s, stem + u".svg"_s, stem}) {
        if (isReadableImage(path))
            return QUrl::fromLocalFile(path);
    }
    return {};
}

QString AccountsPageModel::accountCountText() const
{
    return accountCountText(m_accounts.accounts().size());
}

bool AccountsPageModel::hasAccounts() const
{
    return !m_accounts.accounts().isEmpty();
}

QString AccountsPageModel::reauthenticatingAccountId() const
{
    return m_reauthenticating ? json::uuidText(*m_reauthenticating) : QString();
}

// Malformed and unknown ids both give no account. The result is a copy, so it stays valid when the
// state's list changes during a sign-in.
std::optional<EmailAccount> AccountsPageModel::account(const QString& accountId) const
{
    const std::optional<QUuid> id = json::parseUuid(accountId);
    if (!id)
        return std::nullopt;
    const qsizetype index = m_accounts.indexOf(*id);
    if (index < 0)
        return std::nullopt;
    return m_accounts.accounts().at(index);
}

void AccountsPageModel::startReauth(const QString& accountId)
{
    // A second start is ignored until stopWaiting has ended the current wait.
    if (m_reauthenticating)
        return;
    const std::optional<EmailAccount> found = account(accountId);
    if (!found)
        return;
    // All of this precedes the coroutine, which runs at once up to its first suspension: if it
    // finished straight away, finishReauth would have to find the wait and the timer already set
    // up in order to end them.
    m_reauthenticating = found->id;
    Q_EMIT reauthenticationChanged();
    setReauthError({});
    m_timeout.start();
    (void)reauthenticate(*found);
}

QCoro::Task<void> AccountsPageModel::reauthenticate(EmailAccount account)
{
    // The settings window may close before the browser returns.
    const QPointer<AccountsPageModel> self(this);
    // Taken before the wait because the member is out of reach once the page is destroyed; the
    // account is a by-value parameter for the same reason.
    AccountReauthentication& reauthentication = m_reauthentication;
    // Stays empty on success, which is how finishReauth tells the two outcomes apart.
    std::optional<QString> failure;
    try {
        (void)co_await reauthentication.reauthenticateAccount(account);
    } catch (const Error& error) {
        failure = failureText(error.message(), error.domain());
    } catch (const std::exception& error) {
        // Exceptions of other types carry no domain, so their description alone decides whether
        // they read as a cancel.
        failure = failureText(errorDescription(error), QString());
    }
    if (self)
        self->finishReauth(failure);
}

void AccountsPageModel::finishReauth(const std::optional<QString>& failure)
{
    // Stops the timer first, so that the timeout cannot replace this result with its own text.
    stopWaiting();
    if (failure) {
        setReauthError(*failure);
        return;
    }
    setShowReauthSuccess(true);
    // Each success hides the line after its own delay, even while a later
    // success's line shows.
    QTimer::singleShot(m_successDuration, this, [this] { setShowReauthSuccess(false); });
}

void AccountsPageModel::timeOut()
{
    if (!m_reauthenticating)
        return;
    stopWaiting();
    setReauthError(timedOutText.toString());
}

// Ends the page's wait and shows the cancelled text; the coroutine itself is not told to stop.
void AccountsPageModel::cancelReauth()
{
    stopWaiting();
    setReauthError(cancelledText.toString());
}

// Stops the timer even when nothing is being waited for, but signals only when a wait really ends.
// Clearing the id is what lets startReauth and removeAccount work again.
void AccountsPageModel::stopWaiting()
{
    m_timeout.stop();
    if (!m_reauthenticating)
        return;
    m_reauthenticating.reset();
    Q_EMIT reauthenticationChanged();
}

void AccountsPageModel::dismissError()
{
    setReauthError({});
}

QString AccountsPageModel::removalQuestion(const QString& accountId) const
{
    const std::optional<EmailAccount> found = account(accountId);
    // An id that no longer matches an account leaves the address in the question empty.
    const QString address = found ? found->email : QString();
    return u"Remove %1? Its mail and tasks are deleted from this computer and its sign-in is removed from the keyring. "
           u"The mailbox itself is not changed."_s.arg(address);
}

void AccountsPageModel::removeAccount(const QString& accountId)
{
    // No account is removed while a sign-in is being waited for, so the one being renewed is not
    // taken away in the middle of it.
    if (m_reauthenticating)
        return;
    const std::optional<EmailAccount> found = account(accountId);
    if (found)
        (void)m_removal.removeAccount(*found);
}

void AccountsPageModel::setReauthError(const QString& text)
{
    // An empty text stands for no error; clearing an already empty one emits nothing.
    if (m_reauthError == text)
        return;
    m_reauthError = text;
    Q_EMIT reauthErrorChanged();
}

void AccountsPageModel::setShowReauthSuccess(bool show)
{
    // The overlapping hide timers of finishReauth rely on this check: after two quick successes
    // the second timer finds the line hidden and emits nothing.
    if (m_showReauthSuccess == show)
        return;
    m_showReauthSuccess = show;
    Q_EMIT showReauthSuccessChanged();
}

} // namespace qm
