#pragma once

#include <QString>

namespace qm::DiagnosticsRedaction {

// A log message as the diagnostics export shows it. The export is made to be
// shared, so the message text that the model clients' detailed lines quote in
// full (the subject, the prompt with the body in it, the model's reply) is
// replaced by its length in characters, as "<123 characters>"; the rest of
// each line stays. A detailed line of those clients that carries no message
// text is kept; one of an unknown form keeps only its "[DETAILED] " mark.
// Every other message is returned unchanged: the loggers keep text arguments
// private unless marked public.
[[nodiscard]] QString forExport(const QString& category, const QString& message);

} // namespace qm::DiagnosticsRedaction
