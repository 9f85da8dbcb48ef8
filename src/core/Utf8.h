#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qm::Utf8 {

// UTF-8 bytes of `text`, or none when it holds a lone surrogate (which a
// stateful encoder would keep back silently at the end of the text).
[[nodiscard]] std::optional<QByteArray> encode(const QString& text);

// The text of `bytes`, or none for invalid UTF-8, a cut-off sequence at the
// end included.
[[nodiscard]] std::optional<QString> decode(const QByteArray& bytes);

// `text` with every lone surrogate replaced by U+FFFD, so that it always has
// a UTF-8 form. Texts decoded from JSON may hold one (a "\uD800" escape is
// accepted); such a text cannot be sealed or stored. Shares `text` when it
// has none.
[[nodiscard]] QString replacingLoneSurrogates(const QString& text);

} // namespace qm::Utf8
