#pragma once

#include <QStringList>

#include <optional>

namespace qm {

struct Email;

// The warning a reading surface shows over a message the phishing check
// rated high, while the check is switched on: what it found, in its own
// descriptions. The check's verdict is kept with the message; this only
// decides whether and what to show.
class PhishingWarning
{
public:
    [[nodiscard]] static bool shows(const std::optional<Email>& email, bool detectionEnabled);
    // The findings in the order the check made them; empty while none is shown.
    [[nodiscard]] static QStringList signalTexts(const std::optional<Email>& email, bool detectionEnabled);
};

} // namespace qm
