#pragma once

#include <QByteArray>
#include <QStringView>

#include <optional>

namespace qm::Base64Url {

// The bytes of base64url text as mail providers write it: the URL alphabet
// or the standard one, line breaks anywhere, the trailing "=" optional.
// None when anything else is in the text (then nothing is decoded at all).
[[nodiscard]] std::optional<QByteArray> decode(QStringView text);

} // namespace qm::Base64Url
