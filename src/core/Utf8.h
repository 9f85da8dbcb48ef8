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

} // namespace qm::Utf8
