/*
 * Relays the email processor's progress and status line to the overlay: both of the processor's
 * signals become one `changed`, upon which the bindings read the getters again. The phase and the
 * per cent text are derived from the progress on each read; neither is stored.
 */
#include "ui/syncsettings/InitialSyncOverlayModel.h"

#include "app/AppContext.h"
#include "state/sync/EmailProcessor.h"
#include "ui/common/WholePercent.h"
#include "ui/state/UiContext.h"

using namespace Qt::StringLiterals;

namespace qm {

InitialSyncOverlayModel::InitialSyncOverlayModel(QObject* parent)
    : InitialSyncOverlayModel(UiContext::appContext().emailProcessor(), parent)
{
}

InitialSyncOverlayModel::InitialSyncOverlayModel(EmailProcessor& processor, QObject* parent)
    : QObject(parent)
    , m_processor(&processor)
{
    for (const auto signal : {&EmailProcessor::progressChanged, &EmailProcessor::statusMessageChanged})
        connect(m_processor, signal, this, &InitialSyncOverlayModel::changed);
}

double InitialSyncOverlayModel::progress() const
{
    // The processor may be destroyed first: progress then reads 0, which gives the connecting
    // phase.
    return m_processor ? m_processor->progress() : 0.0;
}

QString InitialSyncOverlayModel::percentText() const
{
    return wholePercentText(progress());
}

QString InitialSyncOverlayModel::statusMessage() const
{
    return m_processor ? m_processor->statusMessage() : QString();
}

QString InitialSyncOverlayModel::phaseText(double progress)
{
    // Comparisons with NaN are false: it falls through to the last phase.
    if (progress >= 0 && progress < 0.05)
        return u"Connecting to email provider..."_s;
    // Each range includes its lower bound and leaves out its upper one: 0.05 is already fetching,
    // 0.3 categorizing and 0.95 saving.
    if (progress >= 0.05 && progress < 0.3)
        return u"Fetching emails..."_s;
    if (progress >= 0.3 && progress < 0.95)
        return u"Categorizing emails..."_s;
    return u"Saving results..."_s;
}

} // namespace qm
