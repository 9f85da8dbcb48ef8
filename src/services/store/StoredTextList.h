#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// A list of texts in its stored form: a JSON array of strings.
namespace StoredTextList {

[[nodiscard]] QString encode(const QStringList& texts);
// None for a missing value and for anything but an array of strings.
[[nodiscard]] std::optional<QStringList> decode(const std::optional<QString>& stored);
// The stored JSON array itself, for lists of other values; none for a
// missing value and for anything but an array.
[[nodiscard]] std::optional<QJsonArray> decodeArray(const std::optional<QString>& stored);

} // namespace StoredTextList

} // namespace qm
