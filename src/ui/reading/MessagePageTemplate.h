#pragma once

#include <QString>

namespace qm::MessagePageTemplate {

// The page a message body is shown in: a fixed style sheet whose font sizes
// (16, 14 and 13 pixels for text, preformatted text and code) are multiplied
// by the text scale, and the body inserted unchanged.
[[nodiscard]] QString compose(const QString& body, double textScale);

// Evaluated in the page, away from its own scripts: the rendered height of
// its content in pixels, or 0 without a body.
inline constexpr auto heightScript = u"document.body ? document.body.scrollHeight : 0";

} // namespace qm::MessagePageTemplate
