/*
 * Turns the tab's buttons into calls on the manual sync run and turns the run's end into alerts.
 * Cancelling takes two steps: requestCancel only raises the question, and one of its three answers
 * then saves, discards or goes on. The run reports back through its finished signal.
 */
#include "ui/emails/EmailsRunControl.h"

#include "services/llm/LLMProviderType.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/emails/EmailsTabAlerts.h"
#include "ui/emails/EmailsTabSheets.h"

namespace qm {

EmailsRunControl::EmailsRunControl(AppState& state, ManualSyncRun& run, EmailsTabAlerts& alerts,
                                   EmailsTabSheets& sheets, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_run(run)
    , m_alerts(alerts)
    , m_sheets(sheets)
{
    connect(&m_run, &ManualSyncRun::finished, this, &EmailsRunControl::runFinished);
}

void EmailsRunControl::sync()
{
    m_run.start();
}

void EmailsRunControl::requestCancel()
{
    m_alerts.setShowingCancelConfirmation(true);
}

void EmailsRunControl::saveProgress()
{
    // The question closes before the cancel, so a run that ends at once finds it already gone.
    continueRun();
    m_run.cancel(true);
}

void EmailsRunControl::discardAll()
{
    continueRun();
    m_run.cancel(false);
}

void EmailsRunControl::continueRun()
{
    m_alerts.setShowingCancelConfirmation(false);
}

void EmailsRunControl::continueWithOllama()
{
    m_alerts.closeQuotaAlert();
    // The provider is set before sync, so the new run starts with it.
    m_state.preferences()->setLlmProviderType(LLMProviderType::ollama);
    m_state.saveSettings();
    sync();
}

void EmailsRunControl::runFinished(ManualSyncRun::Ending ending, const QString& failureMessage)
{
    // The run can end while the question is still open, and there is then nothing left to cancel.
    if (m_alerts.showingCancelConfirmation())
        continueRun();
    switch (ending) {
    case ManualSyncRun::Ending::quotaExceeded:
        m_alerts.showQuotaAlert();
        break;
    case ManualSyncRun::Ending::networkLost:
        m_alerts.showError(QString::fromUtf16(ManualSyncRun::networkMessage));
        break;
    case ManualSyncRun::Ending::completed:
        // A completed run can still carry a failure message; an empty one means no alert.
        if (!failureMessage.isEmpty())
            m_alerts.showError(failureMessage);
        break;
    case ManualSyncRun::Ending::cancelled:
        break;
    }
    m_sheets.setShowingInitialSync(false);
}

} // namespace qm
