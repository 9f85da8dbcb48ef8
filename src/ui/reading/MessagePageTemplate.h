#pragma once

#include <QString>

namespace qm::MessagePageTemplate {

// The page a message body is shown in: a fixed style sheet whose text is
// `textSize` pixels, the size the program's body text has, so that an HTML
// body reads as a plain one does (its preformatted text and code at 14 and
// 13 sixteenths of it), and the body inserted unchanged.
[[nodiscard]] QString compose(const QString& body, double textSize);

// Evaluated in the page, away from its own scripts: the rendered height of
// its content in pixels, or 0 without a body.
inline constexpr auto heightScript = u"document.body ? document.body.scrollHeight : 0";

} // namespace qm::MessagePageTemplate
