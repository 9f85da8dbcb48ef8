#pragma once

#include "models/BodyFormat.h"

#include <QString>

#include <optional>

namespace qm {

struct EmailAddress;

// What a search hit's row writes of its message and score.
namespace SearchResultTexts {

// The score over 10 as a whole percentage, cut toward zero: 7.5 is "75%",
// 3.3 "32%". A score that gives no finite percentage within 64 bits shows
// the nearest bound, or "0%" when it is not a number.
[[nodiscard]] QString relevanceText(double score);
// The name when the address has one (an empty name included), else the address.
[[nodiscard]] QString senderText(const EmailAddress& from);
// The body's text (an HTML body converted by `HTMLText::bodyText`, a plain
// one as written) as one paragraph of at most 200 user-perceived characters,
// cut after a whole word with "…" where the body goes on (`PreviewText::cut`).
[[nodiscard]] QString previewText(const QString& body, std::optional<BodyFormat> format);

} // namespace SearchResultTexts

} // namespace qm
