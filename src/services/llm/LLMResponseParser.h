#pragma once

#include "models/SecondaryLabel.h"

#include <QList>
#include <QString>

#include <optional>

namespace qm::LLMResponseParser {

// Readers of the fields of a model's one-line reply
// "Category | Labels: a, b | ActionRequired: yes/no | ActionSummary: ...",
// shared by both back ends. None of them fails: a field that cannot be read
// gives its default. `provider` ("Ollama", "Gemini") only prefixes log lines.

// The labels named after the first "Labels:" (any case) on its line, matched
// exactly or else by containment either way, in order, duplicates kept, cut
// to three. Unknown names are skipped.
[[nodiscard]] QList<SecondaryLabel> extractSecondaryLabels(const QString& reply,
                                                           const std::optional<QString>& provider = std::nullopt);

// Whether the "ActionRequired:" value starts with "yes" (any case), with the
// phrases "actionrequired: yes" and "action required: yes" as a fallback.
[[nodiscard]] bool extractActionRequired(const QString& reply, const std::optional<QString>& provider = std::nullopt);

// The first "ActionSummary:" / "Action Summary:" / "| ActionSummary:" value
// that is not empty, "none" or "n/a", unquoted, up to "|" or the line's end.
[[nodiscard]] std::optional<QString> extractActionSummary(const QString& reply,
                                                          const std::optional<QString>& provider = std::nullopt);

// Helpers of the readers, shared with the category reader.

// Trims the Unicode white space and line breaks of both ends.
[[nodiscard]] QString trim(const QString& text);
// Splits at every line-break character, keeping empty pieces.
[[nodiscard]] QStringList lines(const QString& text);
// Drops any run of the characters of `set` from both ends.
[[nodiscard]] QString strip(const QString& text, QStringView set);
// The text before the first `separator`, or all of it.
[[nodiscard]] QString before(const QString& text, QStringView separator);

} // namespace qm::LLMResponseParser
