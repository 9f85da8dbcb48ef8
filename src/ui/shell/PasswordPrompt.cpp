/*
 * Holds the typed password between the lock screen and the authenticator, whose signals show and
 * hide the field. submit and cancel carry the user's answer back, and both do nothing once the
 * authenticator is null or destroyed. Submitting, cancelling or hiding empties the text.
 */
#include "ui/shell/PasswordPrompt.h"

#include "platform/PamOwnerAuthenticator.h"

namespace qm {

PasswordPrompt::PasswordPrompt(PamOwnerAuthenticator* authenticator, QObject* parent)
    : QObject(parent)
    , m_authenticator(authenticator)
{
    if (!authenticator)
        return;
    // The start-up may already be waiting when the lock screen appears.
    m_isShown = authenticator->isWaitingForPassword();
    connect(authenticator, &PamOwnerAuthenticator::passwordRequested, this, [this] { setShown(true); });
    // One answer serves every waiting request, so after it nobody waits.
    connect(authenticator, &PamOwnerAuthenticator::answered, this, [this] { setShown(false); });
}

void PasswordPrompt::setPassword(const QString& password)
{
    if (m_password == password)
        return;
    m_password = password;
    Q_EMIT passwordChanged();
}

void PasswordPrompt::submit()
{
    if (!canSubmit() || !m_authenticator)
        return;
    // The local copy lets the field be emptied before the authenticator gets the password, as its
    // answer may arrive during the call.
    const QString password = m_password;
    clearPassword();
    m_authenticator->submitPassword(password);
}

void PasswordPrompt::cancel()
{
    if (!m_isShown || !m_authenticator)
        return;
    clearPassword();
    m_authenticator->cancel();
}

void PasswordPrompt::setShown(bool shown)
{
    if (!shown)
        clearPassword();
    if (m_isShown == shown)
        return;
    m_isShown = shown;
    Q_EMIT isShownChanged();
    // canSubmit also depends on m_isShown but notifies through passwordChanged, so this is emitted
    // even when the text stayed the same.
    Q_EMIT passwordChanged();
}

void PasswordPrompt::clearPassword()
{
    if (m_password.isEmpty())
        return;
    m_password.clear();
    Q_EMIT passwordChanged();
}

} // namespace qm
