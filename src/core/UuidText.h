#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// The text form of ids in stored JSON, also used for store keys and messages.
// Defined with the rest of the JSON coding; declared here for the many files
// that need an id's text and nothing else of it.
namespace qm::json {

// 36-character hyphenated UPPER-case text.
[[nodiscard]] QString uuidText(const QUuid& uuid);
// Hyphenated 36-character text in either case; none for anything else.
[[nodiscard]] std::optional<QUuid> parseUuid(QStringView text);

} // namespace qm::json
