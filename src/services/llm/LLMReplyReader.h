#pragma once

#include "models/Email.h"
#include "models/EmailCategory.h"
#include "models/SecondaryLabel.h"
#include "services/llm/LLMProviderType.h"

#include <QList>
#include <QString>

namespace qm::LLMReplyReader {

// The parts of reply reading where the two back ends differ: lead-in words
// dropped before the category, log lines, and the keyword tables that infer
// labels when the reply names none. Nothing here fails.

// The first of `categories` (as stored) named by the reply: line by line an
// exact then a whole-word match (in list order), else any name contained in the
// whole reply; "Other" when none is found.
[[nodiscard]] QString extractCategory(const QString& reply, const QList<EmailCategory>& categories,
                                      LLMProviderType backEnd);

// The labels the reply names; when it names none, and does not speak of a
// newsletter, the labels inferred from the message.
[[nodiscard]] QList<SecondaryLabel> extractSecondaryLabels(const QString& reply, const Email& email,
                                                           LLMProviderType backEnd);

// Labels from keywords of the subject, body and sender domain; at most three.
[[nodiscard]] QList<SecondaryLabel> inferSecondaryLabels(const Email& email, LLMProviderType backEnd);

// "Ollama" or "Gemini": the word that prefixes the shared readers' log lines.
[[nodiscard]] QString providerWord(LLMProviderType backEnd);

} // namespace qm::LLMReplyReader
