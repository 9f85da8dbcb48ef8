#pragma once

#include "models/SecondaryLabel.h"
#include "services/llm/LLMProviderType.h"

#include <QList>
#include <QString>

#include <optional>

namespace qm {
struct Email;
struct EmailCategory;
} // namespace qm

namespace qm::LLMResponseParser {

// Reads a model's one-line reply
// "Category | Labels: a, b | ActionRequired: yes/no | ActionSummary: ..."
// for both back ends. Nothing here fails: a field that cannot be read gives its
// default. Where the back ends differ (lead-in words dropped before the
// category, log lines, the keyword tables that infer labels when the reply
// names none) they are told apart by `backEnd`; `provider` ("Ollama",
// "Gemini") only prefixes log lines.

// The first of `categories` (as stored) named by the reply: line by line an
// exact then a whole-word match (in list order), else any name contained in the
// whole reply; "Other" when none is found.
[[nodiscard]] QString extractCategory(const QString& reply, const QList<EmailCategory>& categories,
                                      LLMProviderType backEnd);

// The labels named after the first "Labels:" (any case) on its line, matched
// exactly or else by containment either way, in order, duplicates kept, cut
// to three. Unknown names are skipped.
[[nodiscard]] QList<SecondaryLabel> extractSecondaryLabels(const QString& reply,
                                                           const std::optional<QString>& provider = std::nullopt);

// The labels the reply names; when it names none, and does not speak of a
// newsletter, the labels inferred from the message.
[[nodiscard]] QList<SecondaryLabel> extractOrInferSecondaryLabels(const QString& reply, const Email& email,
                                                                  LLMProviderType backEnd);

// Labels from keywords of the subject, body and sender domain; at most three.
[[nodiscard]] QList<SecondaryLabel> inferSecondaryLabels(const Email& email, LLMProviderType backEnd);

// Whether the "ActionRequired:" value starts with "yes" (any case), with the
// phrases "actionrequired: yes" and "action required: yes" as a fallback.
[[nodiscard]] bool extractActionRequired(const QString& reply, const std::optional<QString>& provider = std::nullopt);

// The first "ActionSummary:" / "Action Summary:" / "| ActionSummary:" value
// that is not empty, "none" or "n/a", unquoted, up to "|" or the line's end.
[[nodiscard]] std::optional<QString> extractActionSummary(const QString& reply,
                                                          const std::optional<QString>& provider = std::nullopt);

// Text helpers of the readers, shared with the action-summary prompt.

// Trims the Unicode white space and line breaks of both ends.
[[nodiscard]] QString trim(const QString& text);
// Splits at every line-break character, keeping empty pieces.
[[nodiscard]] QStringList lines(const QString& text);
// Drops any run of the characters of `set` from both ends.
[[nodiscard]] QString strip(const QString& text, QStringView set);
// The text before the first `separator`, or all of it.
[[nodiscard]] QString before(const QString& text, QStringView separator);

} // namespace qm::LLMResponseParser
