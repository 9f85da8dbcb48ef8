#pragma once

#include "models/Email.h"

#include <QString>

#include <optional>

namespace qm::ActionSummaryPromptBuilder {

// The prompt asking for a 10-15 word summary of the action a message needs.
// `userContext` (the summary field's current text) steers it when not empty.
// The body enters cut to 3000 characters.
[[nodiscard]] QString buildPrompt(const Email& email, const std::optional<QString>& userContext);

// The model's reply without surrounding white space and quotes, at most 200
// characters.
[[nodiscard]] QString cleanResponse(const QString& reply);

} // namespace qm::ActionSummaryPromptBuilder
