#pragma once

#include "models/BodyFormat.h"

#include <QString>
#include <QStringView>

#include <optional>

// A message's text as a preview line shows it: one flowing paragraph, and an
// ellipsis wherever it stops before the message does.
namespace qm::PreviewText {

// `text` with every run of white space (tabs and line breaks included) as
// one space and its ends trimmed: a mail's preview keeps the spacing of its
// lines, which a paragraph of two lines shows as gaps.
[[nodiscard]] QString collapsed(QStringView text);

// The collapsed `text`, or, when it holds more than `limit` user-perceived
// characters, its words that fit followed by "…", `limit` characters at most
// in all. A single word longer than that is cut between two characters.
[[nodiscard]] QString cut(QStringView text, qsizetype limit);

// A mail service's preview of a message (`snippet`), collapsed, and ending in
// "…" when the message's body goes on past it: the services cut their
// previews at a length, often inside a word, which is then left out. Where
// the body's text does not begin with the preview, the cut cannot be placed:
// the whole preview stays, and one that ends a sentence takes no "…".
[[nodiscard]] QString ofSnippet(const QString& snippet, const QString& body, std::optional<BodyFormat> format);

} // namespace qm::PreviewText
