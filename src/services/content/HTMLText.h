#pragma once

#include "models/BodyFormat.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace qm {

// The text a reader sees in an HTML body. The conversion follows the HTML
// tokenizer in one pass over the text: time grows linearly with its length,
// however the markup is nested or broken, and nothing is loaded (no image,
// style sheet or frame is ever fetched). Pure functions, safe on any thread.
namespace HTMLText {

// HTML only when the text holds a tag that HTML names (such as <p>, <br/> or
// </div>), a comment or a doctype: anything else between "<" and ">", such as
// an address written <a@b.c>, is plain text.
[[nodiscard]] bool isHtml(const QString& text);

// How the blocks of a converted text stand apart.
enum class Spacing {
    // One line break between any two blocks: a compact text to search or preview.
    lines,
    // Paragraphs, headings, quotes, whole lists and preformatted blocks
    // also apart by an empty line, as a browser's margins part them: a
    // text to read.
    paragraphs,
};

// `html` as text: tags and comments dropped, with the content of style,
// script, title and frame elements; character references decoded; runs of
// white space as one space, except inside pre and textarea; a line break for
// every <br> and one between blocks (paragraphs, list items, table rows,
// headings), with an empty line besides where `spacing` says. A table's cells
// are parted by a space. Ends are trimmed. With a `limit`, the conversion
// stops once the text has that many UTF-16 units, for a preview of a long
// body.
[[nodiscard]] QString plainText(QStringView html, qsizetype limit = -1, Spacing spacing = Spacing::lines);

// Whether a message body is HTML: as the mail service said (`format`), or,
// when it said nothing, as `isHtml` judges the text.
[[nodiscard]] bool isHtmlBody(const QString& body, std::optional<BodyFormat> format);

// A message body as text: converted by `plainText` when it is HTML (see
// `isHtmlBody`), returned unchanged (whole) when it is not: a plain-text body
// is shown as written, its angle brackets and ampersands included.
[[nodiscard]] QString bodyText(const QString& body, std::optional<BodyFormat> format, qsizetype limit = -1,
                               Spacing spacing = Spacing::lines);

// `text` with its character references (named such as "&amp;", decimal such
// as "&#39;", hexadecimal such as "&#x27;") decoded as HTML decodes them in
// text, and everything else left as it stands.
[[nodiscard]] QString decodeCharacterReferences(QStringView text);

} // namespace HTMLText

} // namespace qm
