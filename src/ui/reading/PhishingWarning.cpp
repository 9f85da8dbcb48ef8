#include "ui/reading/PhishingWarning.h"

#include "models/Email.h"

namespace qm {

bool PhishingWarning::shows(const std::optional<Email>& email, bool detectionEnabled)
{
    return detectionEnabled && email && email->phishingRisk == PhishingRisk::high;
}

QStringList PhishingWarning::signalTexts(const std::optional<Email>& email, bool detectionEnabled)
{
    QStringList texts;
    if (!shows(email, detectionEnabled))
        return texts;
    for (const PhishingSignal& signal : email->phishingSignals)
        texts.append(signal.description);
    return texts;
}

} // namespace qm
