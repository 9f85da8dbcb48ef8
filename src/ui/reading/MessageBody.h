#pragma once

#include "models/BodyFormat.h"

#include <QString>

#include <optional>

namespace qm {

struct Email;

// How the reading surfaces take a message's text.
namespace MessageBody {

enum class Kind { Empty, Html, Plain };

// The body, or the provider's preview when the body is empty.
[[nodiscard]] QString content(const Email& email);
// What `content` is: the body's format, or plain text for the preview.
[[nodiscard]] std::optional<BodyFormat> formatOf(const Email& email);

// HTML as the service said, or, when it said nothing, when
// `HTMLText::isHtml` finds markup in it.
[[nodiscard]] Kind kindOf(const Email& email);

// The text of an HTML body, its paragraphs apart, for a reader that cannot
// render it. Loads nothing the markup names: no image, style sheet or file.
[[nodiscard]] QString plainTextOf(const QString& html);

} // namespace MessageBody

} // namespace qm
