#include "ui/shell/LockScreenModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/Error.h"
#include "platform/PamOwnerAuthenticator.h"
#include "state/AppReset.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/StartupSequence.h"
#include "ui/shell/PasswordPrompt.h"
#include "ui/state/UiContext.h"

using namespace Qt::StringLiterals;

namespace qm {

LockScreenModel::LockScreenModel(QObject* parent)
    : LockScreenModel(*UiContext::appContext().appState().processing(), UiContext::appContext().startupSequence(),
                      UiContext::appContext().appReset(),
                      dynamic_cast<PamOwnerAuthenticator*>(&UiContext::appContext().ownerAuthenticator()), parent)
{
}

LockScreenModel::LockScreenModel(ProcessingState& processing, StartupSequence& startup, AppReset& reset,
                                 PamOwnerAuthenticator* authenticator, QObject* parent)
    : QObject(parent)
    , m_processing(&processing)
    , m_prompt(new PasswordPrompt(authenticator, this))
    , m_startup(startup)
    , m_reset(reset)
{
    connect(&processing, &ProcessingState::isUnlockingChanged, this, &LockScreenModel::changed);
    connect(&processing, &ProcessingState::unlockErrorChanged, this, &LockScreenModel::changed);
    connect(&processing, &ProcessingState::unlockRetryCountChanged, this, &LockScreenModel::changed);
    connect(m_prompt, &PasswordPrompt::isShownChanged, this, &LockScreenModel::changed);
}

LockScreenModel::Phase LockScreenModel::phase() const
{
    // The unlock waits for the user first, and works only once the password is in.
    if (m_processing && m_processing->isUnlocking())
        return m_prompt->isShown() ? Phase::WaitingForPassword : Phase::Unlocking;
    if (m_processing && m_processing->unlockError())
        return Phase::Failed;
    return Phase::Initializing;
}

QString LockScreenModel::headline() const
{
    switch (phase()) {
    case Phase::WaitingForPassword:
        return u"Waiting for your password"_s;
    case Phase::Unlocking:
        return u"Unlocking..."_s;
    case Phase::Failed:
        return u"Unlock Failed"_s;
    case Phase::Initializing:
        break;
    }
    return {};
}

QString LockScreenModel::detail() const
{
    switch (phase()) {
    case Phase::WaitingForPassword:
        return u"Enter your login password to continue"_s;
    case Phase::Unlocking:
        break;
    case Phase::Failed:
        return errorText();
    case Phase::Initializing:
        return u"Initializing..."_s;
    }
    return {};
}

QString LockScreenModel::errorText() const
{
    if (!m_processing || !m_processing->unlockError())
        return {};
    return errorDescription(m_processing->unlockError());
}

bool LockScreenModel::canReset() const
{
    return m_processing && m_processing->unlockRetryCount() >= retriesBeforeReset;
}

void LockScreenModel::retry()
{
    if (!m_processing)
        return;
    m_processing->setUnlockRetryCount(m_processing->unlockRetryCount() + 1);
    // The outcome reaches the screen through the processing state.
    (void)m_startup.retryUnlock();
}

void LockScreenModel::reset()
{
    if (m_isResetting)
        return;
    (void)runReset();
}

QCoro::Task<void> LockScreenModel::runReset()
{
    const QPointer<LockScreenModel> self(this);
    m_isResetting = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await m_reset.reset();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_isResetting = false;
    Q_EMIT changed();
    if (failure) {
        AppLogger::general().error(u"App reset failed: %1"_s, errorDescription(failure));
        Q_EMIT resetFailed(errorDescription(failure));
        co_return;
    }
    Q_EMIT resetCompleted();
}

} // namespace qm
