#pragma once

#include <QString>

namespace qm {

struct Email;

// How the reading surfaces take a message's text.
namespace MessageBody {

enum class Kind { Empty, Html, Plain };

// The body, or the provider's preview when the body is empty.
[[nodiscard]] QString content(const Email& email);

// HTML when `HTMLText::isHtml` finds markup in it.
[[nodiscard]] Kind kindOf(const QString& content);

// The text of an HTML body, for a reader that cannot render it. Loads
// nothing the markup names: no image, style sheet or file.
[[nodiscard]] QString plainTextOf(const QString& html);

} // namespace MessageBody

} // namespace qm
