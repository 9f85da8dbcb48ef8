/*
 * Decides which alerts the emails tab shows and with what text. The error, quota and cancel alerts
 * are flags held here, while the sign-in, token, settings and restore alerts mirror optionals in
 * ProcessingState. Closing one of the latter clears the optional, and the view learns of it
 * through the signals wired in the constructor. Renewing a sign-in and saving a token run as
 * coroutines that outlast the button press.
 */
#include "ui/emails/EmailsTabAlerts.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountReauthentication.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/settings/Preferences.h"
#include "state/sync/EmailProcessor.h"
#include "ui/emails/EmailsTabTexts.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace qm {

EmailsTabAlerts::EmailsTabAlerts(AppState& state, EmailProcessor& processor, AccountReauthentication& reauthentication,
                                 RefreshTokenPersistence& refreshTokens, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_processor(processor)
    , m_reauthentication(reauthentication)
    , m_refreshTokens(refreshTokens)
{
    // The quota text is built from these three values, so each of them has to refresh it.
    for (const auto signal : {&Preferences::geminiMonthlyQuotaChanged, &Preferences::geminiCallsThisMonthChanged,
                              &Preferences::geminiQuotaResetDateChanged})
        connect(state.preferences(), signal, this, &EmailsTabAlerts::changed);
    for (const auto signal :
         {&ProcessingState::pendingReauthAccountChanged, &ProcessingState::pendingPersistenceWarningChanged,
          &ProcessingState::settingsWarningChanged, &ProcessingState::restoreNoticeChanged})
        connect(state.processing(), signal, this, &EmailsTabAlerts::changed);
    // The cancel question quotes the count and the status, so its text follows the run while it is
    // open.
    for (const auto signal : {&EmailProcessor::processedEmailsChanged, &EmailProcessor::statusMessageChanged})
        connect(&m_processor, signal, this, &EmailsTabAlerts::changed);
}

EmailsTabAlerts::~EmailsTabAlerts() = default;

// An alert raised with empty text still says something: showError with an empty string shows the
// fallback under its usual title.
QString EmailsTabAlerts::errorAlertText() const
{
    return m_errorAlert && !m_errorAlert->text.isEmpty() ? m_errorAlert->text : u"An unknown error occurred"_s;
}

QString EmailsTabAlerts::quotaMessage() const
{
    const Preferences& preferences = *m_state.preferences();
    return EmailsTabTexts::quotaMessage(preferences.geminiMonthlyQuota(), preferences.geminiCallsThisMonth(),
                                        preferences.geminiQuotaResetDate());
}

bool EmailsTabAlerts::showingReauthentication() const
{
    return m_state.processing()->pendingReauthAccount().has_value();
}

QString EmailsTabAlerts::reauthenticationMessage() const
{
    const ProcessingState& processing = *m_state.processing();
    return EmailsTabTexts::reauthenticationMessage(processing.pendingReauthAccount(), processing.pendingReauthReason());
}

QString EmailsTabAlerts::cancelConfirmationMessage() const
{
    return EmailsTabTexts::cancelConfirmationMessage(m_processor.processedEmails().size(), m_processor.statusMessage());
}

bool EmailsTabAlerts::showingPersistenceWarning() const
{
    return m_state.processing()->pendingPersistenceWarning().has_value();
}

QString EmailsTabAlerts::persistenceWarningMessage() const
{
    const std::optional<PersistenceWarning>& warning = m_state.processing()->pendingPersistenceWarning();
    // Only the account is passed on; with no warning set the text is built from an empty optional,
    // as the property can be read while the alert is hidden.
    return EmailsTabTexts::persistenceWarningMessage(warning ? std::optional(warning->account) : std::nullopt);
}

bool EmailsTabAlerts::showingSettingsWarning() const
{
    return m_state.processing()->settingsWarning().has_value();
}

QString EmailsTabAlerts::settingsWarningMessage() const
{
    return m_state.processing()->settingsWarning().value_or(QString());
}

bool EmailsTabAlerts::showingRestoreNotice() const
{
    return m_state.processing()->restoreNotice().has_value();
}

QString EmailsTabAlerts::restoreNoticeMessage() const
{
    return m_state.processing()->restoreNotice().value_or(QString());
}

// There is room for one message, so a new alert replaces one still on show.
void EmailsTabAlerts::showAlert(const QString& title, const QString& message)
{
    m_errorAlert = MessageAlert{title, message};
    Q_EMIT changed();
}

void EmailsTabAlerts::closeErrorAlert()
{
    m_errorAlert.reset();
    Q_EMIT changed();
}

void EmailsTabAlerts::showQuotaAlert()
{
    m_showingQuotaAlert = true;
    Q_EMIT changed();
}

void EmailsTabAlerts::closeQuotaAlert()
{
    m_showingQuotaAlert = false;
    Q_EMIT changed();
}

void EmailsTabAlerts::setShowingCancelConfirmation(bool showing)
{
    m_showingCancelConfirmation = showing;
    Q_EMIT changed();
}

void EmailsTabAlerts::reauthenticatePending()
{
    // Copied, not referenced, because closing the alert on the next line clears the source.
    const std::optional<EmailAccount> account = m_state.processing()->pendingReauthAccount();
    closeReauthentication();
    if (account)
        (void)reauthenticate(*account);
}

// Emits nothing itself: pendingReauthAccountChanged is what passes the change on.
void EmailsTabAlerts::closeReauthentication()
{
    m_state.processing()->setPendingReauthAccount(std::nullopt);
}

void EmailsTabAlerts::retryTokenSave()
{
    // A copy for the same reason: the close below empties the optional before the account is used.
    const std::optional<PersistenceWarning> warning = m_state.processing()->pendingPersistenceWarning();
    closePersistenceWarning();
    if (warning)
        (void)saveTokenAgain(warning->account);
}

// Swaps one alert for another: the warning's account becomes the pending sign-in, with the reason
// that it was not saved. No sign-in starts until reauthenticatePending is called from that second
// alert.
void EmailsTabAlerts::reauthenticateFromWarning()
{
    const std::optional<PersistenceWarning> warning = m_state.processing()->pendingPersistenceWarning();
    if (!warning)
        return;
    m_state.processing()->setPendingReauth(warning->account, ReauthReason::signInNotSaved);
    closePersistenceWarning();
}

void EmailsTabAlerts::closePersistenceWarning()
{
    m_state.processing()->setPendingPersistenceWarning(std::nullopt);
}

void EmailsTabAlerts::closeSettingsWarning()
{
    m_state.processing()->setSettingsWarning(std::nullopt);
}

void EmailsTabAlerts::closeRestoreNotice()
{
    m_state.processing()->setRestoreNotice(std::nullopt);
}

// The caller discards the task, so an exception is caught and logged here, as nobody is left to
// receive it. The account comes by value because the caller's copy dies at the first suspension.
// No member is touched after the wait.
QCoro::Task<void> EmailsTabAlerts::saveTokenAgain(EmailAccount account)
{
    try {
        const bool saved = co_await m_refreshTokens.saveRefreshTokenWithRetry(account);
        Q_UNUSED(saved)
    } catch (...) {
        AppLogger::ui().error(u"Failed to save refresh token: %1"_s, errorDescription(std::current_exception()));
    }
}

QCoro::Task<void> EmailsTabAlerts::reauthenticate(EmailAccount account)
{
    // The tab can be destroyed while the sign-in is under way; this pointer lives in the coroutine
    // frame and tells whether `this` still exists.
    QPointer<EmailsTabAlerts> self(this);
    AppLogger::ui().info(u"User initiated re-authentication for: %1"_s, account.email);
    std::optional<EmailAccount> renewed;
    std::exception_ptr failure;
    try {
        renewed = co_await m_reauthentication.reauthenticateAccount(account);
    } catch (...) {
        // Kept for later instead of handled here, so that success and failure both pass the check
        // on `self` first.
        failure = std::current_exception();
    }
    // Has to stay ahead of showAlert, which writes a member and emits.
    if (!self)
        co_return;
    if (failure) {
        const QString description = errorDescription(failure);
        AppLogger::ui().error(u"Re-authentication failed: %1"_s, description);
        showAlert(QString::fromUtf16(reauthenticationFailedTitle), u"Re-authentication failed: "_s + description);
        co_return;
    }
    // Reached only without a failure, so `renewed` holds a value. A login address that differs
    // from the mailbox's changes the log line alone; the alert is the same.
    if (renewed->loginEmail && *renewed->loginEmail != renewed->email)
        AppLogger::ui().info(u"Re-authentication successful for shared mailbox: %1 (authenticated as: %2)"_s,
                             renewed->email, *renewed->loginEmail);
    else
        AppLogger::ui().info(u"Re-authentication successful for: %1"_s, renewed->email);
    showAlert(QString::fromUtf16(reauthenticatedTitle), QString::fromUtf16(reauthenticatedMessage));
}

} // namespace qm
