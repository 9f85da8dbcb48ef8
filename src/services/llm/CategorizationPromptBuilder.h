#pragma once

#include "services/llm/CategorizationRequest.h"
#include "services/llm/LLMProviderType.h"

#include <QString>

namespace qm::CategorizationPromptBuilder {

// The one prompt that asks `backEnd` for a message's category, labels, action
// flag and summary. A pure function of the request: the same request always
// gives the same text. The body enters cut to 5000 characters.
[[nodiscard]] QString buildCategorizationPrompt(const CategorizationRequest& request, LLMProviderType backEnd);

// Up to three learned examples per category (every manual one, topped up with
// automatic ones to eight lines), or the back end's fixed examples when none
// was learned.
[[nodiscard]] QString buildExamplesSection(const QList<EmailCategory>& categories, const CategoryLearning& learning,
                                           LLMProviderType backEnd);

// "\nNewsletter indicators: ..." for the signs of mass mail found in the
// sender and in `bodyToCheck`; empty when there is none.
[[nodiscard]] QString detectNewsletterSignals(const Email& email, const QString& senderDomain,
                                              const QString& bodyToCheck);

// The text after the last "@", ignoring empty pieces; the whole address when
// no piece is left.
[[nodiscard]] QString senderDomain(const QString& address);

// "From: " line content: the display name when one is set (even empty), else
// the address, then " <address>".
[[nodiscard]] QString senderLine(const EmailAddress& from);

} // namespace qm::CategorizationPromptBuilder
