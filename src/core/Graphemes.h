#pragma once

#include <QString>

namespace qm::Graphemes {

// The first `count` user-perceived characters of `text` (grapheme clusters,
// so a surrogate pair or a joined emoji is never cut); all of it when shorter,
// nothing when `count` is 0 or less.
[[nodiscard]] QString prefix(const QString& text, qsizetype count);

// The last `count` user-perceived characters of `text`, by the same rules.
[[nodiscard]] QString suffix(const QString& text, qsizetype count);

} // namespace qm::Graphemes
