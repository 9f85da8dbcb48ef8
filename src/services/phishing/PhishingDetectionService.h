#pragma once

#include "models/Email.h"

namespace qm {

// Scores one message for phishing with local header and content heuristics
// and reduces the findings to one risk level. No network, no model: the same
// message always gives the same result.
namespace PhishingDetectionService {

struct Analysis
{
    QList<PhishingSignal> signals;
    PhishingRisk risk = PhishingRisk::none;
};

[[nodiscard]] Analysis analyzeEmail(const Email& email);

// None for no signals; high for any high or two mediums; medium for one
// medium or two lows; low for a single low.
[[nodiscard]] PhishingRisk aggregateRisk(const QList<PhishingSignal>& signals);

} // namespace PhishingDetectionService

} // namespace qm
